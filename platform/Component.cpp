/*
 * Keeps two sets of links between components: an ownership tree, where each component holds its
 * children in insertion order and its owner pointer, and mutual free-notification lists. Insertion
 * and removal notify the owner and every other child. Destruction notifies each linked component,
 * leaves the owner, then deletes the children. The destroying_ flag keeps a dying component from
 * receiving or sending notifications while its links are torn down.
 */
#include "platform/Component.h"

#include <algorithm>

namespace vox {
namespace {

void EraseFirst(std::vector<TComponent*>& list, TComponent* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// owner_ starts null; InsertComponent sets it.
TComponent::TComponent(TComponent* owner) : owner_(nullptr) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Tell everyone who holds a reference to this component that it is going away.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    EraseFirst(other->freeNotifies_, this);
    if (!other->destroying_) other->Notification(this, TOperation::Remove);
  }
  if (owner_) owner_->RemoveComponent(this);
  // Destroy what this component owns, the last inserted first.
  while (!components_.empty()) {
    TComponent* child = components_.back();
    // The child's RemoveComponent reaches this owner's NotifyOwnerAndSiblings, which returns at
    // once because destroying_ is set. It still erases the child, so the loop ends.
    delete child;  // its destructor removes it from components_
  }
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  // Each side is added only once, so calling twice gives no duplicate link.
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end()) {
    freeNotifies_.push_back(other);
  }
  if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end()) {
    other->freeNotifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  EraseFirst(freeNotifies_, other);
  EraseFirst(other->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::Remove) RemoveFreeNotification(component);
}

void TComponent::InsertComponent(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  NotifyOwnerAndSiblings(component, TOperation::Insert);
}

void TComponent::RemoveComponent(TComponent* component) {
  NotifyOwnerAndSiblings(component, TOperation::Remove);
  EraseFirst(components_, component);
  component->owner_ = nullptr;
}

void TComponent::NotifyOwnerAndSiblings(TComponent* component, TOperation operation) {
  if (destroying_) return;
  Notification(component, operation);
  // A copy is taken because a Notification handler may insert or remove components while the loop
  // runs.
  const std::vector<TComponent*> siblings = components_;
  for (TComponent* sibling : siblings) {
    if (sibling != component && !sibling->destroying_) sibling->Notification(component, operation);
  }
}

}  // namespace vox
