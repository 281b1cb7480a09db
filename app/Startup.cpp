#include "app/Startup.h"

#include "app/MidasError.h"
#include "app/Termination.h"
#include "libs/qvz/midasdll.h"
#include "forms/Dir.h"
#include "forms/Password.h"
#include "forms/Extract.h"
#include "forms/Main.h"
#include "forms/Nfo.h"
#include "forms/Select.h"
#include "platform/ui/Application.h"


int RunInstaller(int argc, char** argv)
{
    platform::TApplication app(argc, argv);
    ListenForTermination();

    MIDASstartup(); // its result says nothing the next call does not
    if (!MIDASinit())
        MidasFatalError("MIDAS Error");
    if (!MIDASstartBackgroundPlay(0))
        MidasFatalError("MIDAS Error");

    app.Initialize();
    app.SetTitle("QVZ Installer");
    app.SetIcon(":/Install.png");
    Form1 = new TForm1();
    Form2 = new TForm2();
    Form3 = new TForm3();
    Form4 = new TForm4();
    Form5 = new TForm5();
    Form6 = new TForm6();
    app.Run();

    if (!MIDASstopBackgroundPlay())
        MidasFatalError("MIDAS Error");
    MIDASclose(); // closing releases the module that is still playing

    delete Form6;
    delete Form5;
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
    return 0;
}
