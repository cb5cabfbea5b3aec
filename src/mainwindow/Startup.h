#pragma once
// The program's start, from the application object to the end of its event loop: all that main()
// does, here so that a test can start the program exactly as a user does.
namespace Startup {

// Answers the program's exit code.
int run(int &argc, char **argv);

} // namespace Startup
