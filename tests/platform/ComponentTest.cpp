/*
 * Tests TComponent ownership, free notification and the design flag through Probe, a subclass that
 * logs its own destruction and clears its pointer to another component when told that component is
 * being removed. Each test's log vector is shared by reference with its probes, so entries made
 * during a delete stay readable after the probe is gone.
 */
#include "platform/Component.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vox;

namespace {

// Probe writes "~name" into the caller's log when destroyed, so the log must outlive every probe
// that writes to it.
struct Probe : TComponent {
  Probe(TComponent* owner, std::vector<std::string>& log, std::string name)
      : TComponent(owner), log_(log), name_(std::move(name)) {}
  ~Probe() override { log_.push_back("~" + name_); }
  void Notification(TComponent* c, TOperation op) override {
    // The base Notification runs first, so whatever the base does for the removed component still
    // happens before Probe clears other.
    TComponent::Notification(c, op);
    // The removed component is already down to its base here: compare, never downcast.
    if (op == TOperation::Remove && c == other) {
      log_.push_back(name_ + " forgets its other");
      other = nullptr;
    }
  }
  std::vector<std::string>& log_;
  std::string name_;
  // An unowned pointer that only a Remove notification resets; the holder must call
  // FreeNotification for that notification to reach it.
  TComponent* other = nullptr;
};

}  // namespace

TEST(Component, OwnerDestroysWhatItOwns) {
  std::vector<std::string> log;
  auto* owner = new Probe(nullptr, log, "owner");
  new Probe(owner, log, "a");
  new Probe(owner, log, "b");
  EXPECT_EQ(owner->Components().size(), 2u);
  // Deleting the owner must destroy both owned probes, whose destructors log ~a and ~b; their
  // order is not checked.
  delete owner;
  EXPECT_NE(std::find(log.begin(), log.end(), "~a"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "~b"), log.end());
}

TEST(Component, FreeNotificationLetsAHolderForgetADestroyedComponent) {
  std::vector<std::string> log;
  Probe holder(nullptr, log, "holder");
  auto* held = new Probe(nullptr, log, "held");
  holder.other = held;
  // Without this registration the holder gets no Remove notification from an unowned component,
  // and other would dangle after the delete.
  holder.FreeNotification(held);
  delete held;
  EXPECT_EQ(holder.other, nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "holder forgets its other"), log.end());
}

TEST(Component, DesignModeFlag) {
  std::vector<std::string> log;
  Probe p(nullptr, log, "p");
  EXPECT_FALSE(p.IsDesigning());
  p.SetDesigning(true);
  EXPECT_TRUE(p.IsDesigning());
}
