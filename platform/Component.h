#pragma once
// The component model: an owner destroys the components it owns; a component that asked
// for it (FreeNotification) is told when another one is inserted or removed, so that it
// can forget a reference to it; a design-mode flag. Used on the application thread only.
#include <vector>

namespace vox {

enum class TOperation { Insert, Remove };

class TComponent {
public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }

  bool IsDesigning() const { return designing_; }
  void SetDesigning(bool value) { designing_ = value; }

  // Asks to be told (Notification with Remove) when other is destroyed. Mutual, as the
  // two now refer to each other.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  // Called when component is inserted into or removed from this one's owner, or when a
  // component this one asked about is destroyed.
  virtual void Notification(TComponent* component, TOperation operation);

private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void NotifyOwnerAndSiblings(TComponent* component, TOperation operation);

  TComponent* owner_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  bool designing_ = false;
  bool destroying_ = false;
};

}  // namespace vox
