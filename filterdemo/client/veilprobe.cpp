// veilprobe: the echo client of veilecho.

#include "filterdemo/FilterProgram.h"
#include "filterdemo/client/ClientMain.h"

int main(int argc, char** argv)
{
    const platform::TSettings settings("veilprobe");
    const filterdemo::TFilterUnits units(settings);
    platform::TApplication Application(argc, argv);
    Application.Title = "veilprobe";
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.CreateForm<filterdemo::TForm4>(filterdemo::TEchoClientOptions::FromSettings(settings));
    return Application.Run();
}
