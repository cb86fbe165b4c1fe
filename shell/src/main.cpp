#include "startup.hpp"

int main() {
  auto core = velmora::start_core();
  (void)core;
  return 0;
}
