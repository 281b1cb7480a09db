#include "app/Startup.h"

int main(int argc, char** argv)
{
    // The installer takes no command line; Qt's own options are ignored too.
    int qtArgc = argc > 0 ? 1 : 0;
    return RunInstaller(qtArgc, argv);
}
