// voxbench-cli: the headless front end.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "cli/CliApp.h"
#include "cli/CliOptions.h"
#include "cli/InputThread.h"

using namespace vox::cli;

int main(int argc, char** argv) {
  BlockStopSignals();  // before any thread exists, so every thread inherits it

  TCliOptions options;
  std::string password;
  try {
    // argv + 1 skips the program name.
    options = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.Help) {
      std::cout << CliHelpText();
      return ExitOk;
    }
    if (options.Version) {
      std::cout << CliVersionText();
      return ExitOk;
    }
    // The password is read only after help and version have returned, so a bad password file never
    // blocks --help.
    password = ReadPassword(options, std::getenv("VOXBENCH_PASSWORD"));
  } catch (const TUsageError& e) {
    std::cerr << "voxbench-cli: " << e.what() << "\n";
    return ExitUsage;
  }

  try {
    TCliApp app(options, password, std::cout, std::cerr);
    // input is created after app and so destroyed before it. Its destructor joins the thread, so
    // no callback can reach an app that is gone.
    TInputThread input({[&app](int) { app.Interrupt(); }, [&app](const std::string& line) { app.Command(line); },
                        [&app] { app.EndOfInput(); }},
                       options.Interactive);
    return app.Run();
  } catch (const TUsageError& e) {
    std::cerr << "voxbench-cli: " << e.what() << "\n";
    return ExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "voxbench-cli: " << e.what() << "\n";
    // Any other failure while setting up or running is reported with the registration-failed
    // status.
    return ExitRegistrationFailed;
  }
}
