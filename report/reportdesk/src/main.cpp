// Reportdesk: the label template designer. The settings window starts it
// with the template's path and the "ReportTbl" folder; only the first
// argument counts. Without one it waits for files dropped on its window.
#include <optional>
#include <string>

#include "pl/ui/app.h"
#include "reportdesk/deskapp.h"
#include "reportdesk/deskflow.h"

int main(int argc, char** argv) {
    // The template path is taken before Qt sees the command line, and Qt
    // gets the program name alone: a path such as "-style" or "-reverse"
    // is a file name here, never an option.
    std::optional<std::string> templatePath = reportdesk::DeskFlow::TemplateArgument(argc, argv);
    int qtArgc = 1;
    pl::ui::App::Options options;
    options.beacon = false;  // several designers may run side by side
    pl::ui::App app(qtArgc, argv, "Pagewright", options);
    app.SetTitle("Pagewright");
    reportdesk::DeskApp desk(std::move(templatePath));
    return desk.Run();
}
