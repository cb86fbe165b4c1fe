/*
 * Claims the same directory repeatedly within one process and checks which claim gets the lock.
 * While the first claim's InstanceLock lives, later claims come back as SecondLaunch and run the
 * first claim's callback; once it is destroyed, the next claim gets a lock. A leftover socket file
 * without a listener must not prevent that.
 */
#include "app/single_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>

#include "vel/testing/support.hpp"

namespace velmora {
namespace {

TEST(SingleInstance, ALaterLaunchHandsOverAndTheLockPassesOnWhenReleased) {
  vel::testing::TempDir dir;
  std::atomic<int> shown{0};
  auto first = claim_instance(dir.path(), [&] { ++shown; });
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceLock>>(*first));

  // Two rounds show that the holder keeps serving after one handover: shown goes from 0 to 1, then
  // 2.
  for (int i = 1; i <= 2; ++i) {
    auto later = claim_instance(dir.path(), [] { FAIL() << "a second launch never serves"; });
    ASSERT_TRUE(later) << later.error();
    EXPECT_TRUE(std::holds_alternative<SecondLaunch>(*later));
    EXPECT_EQ(shown.load(), i);  // answered only after the running instance took it
  }

  // Switching the variant's alternative destroys the unique_ptr and its InstanceLock while first
  // stays in scope.
  first->emplace<SecondLaunch>();  // the running instance ends
  auto next = claim_instance(dir.path(), [] {});
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceLock>>(*next));
}

TEST(SingleInstance, AStaleSocketOfADeadInstanceIsReplaced) {
  vel::testing::TempDir dir;
  // A socket file that nobody listens on, as a crashed instance leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir.path() / "instance.sock").string();
  // The zeroed addr and the one byte held back keep sun_path terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // Binding creates the file, and closing the descriptor leaves it on disk.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  auto claimed = claim_instance(dir.path(), [] {});
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceLock>>(*claimed));
}

}  // namespace
}  // namespace velmora
