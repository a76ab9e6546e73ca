// The rest-server executable: registers the built-in integration providers, then runs
// the command line.
#include <cstdio>

#include "app/cmd/root.h"
#include "integration/provider.h"

int main(int argc, char** argv) {
  hrprovider::RegisterProvider();
  if (platform::Error err = app::cmd::Execute(argc, argv)) {
    std::fprintf(stderr, "Error: %s\n", err.Text().c_str());
    return 1;
  }
  return 0;
}
