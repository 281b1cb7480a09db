#pragma once
// Start-up and shutdown of the installer: the music library first, then the
// application object, the five windows in their fixed order, the message loop,
// and an orderly stop of the music library. Returns the exit code (always 0).
int RunInstaller(int argc, char** argv);
