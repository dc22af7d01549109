// Makes the README's pictures: runs Zarnith on a demo drive in a pseudo-terminal, as a user
// would, and saves the options screen, a batch at work and the about box.
//
//   zarnith_pictures DRIVE OUTPUT_FOLDER    (scripts/make-pictures.sh runs it)
#include <cstdio>
#include <filesystem>
#include <string>

#include "pty_harness.h"
#include "screen_picture.h"

namespace {

std::string outputFolder;

bool Save(e2e::PtyProgram& app, const char* name) {
    const std::string saved = e2e::SaveScreenPicture(app, outputFolder + "/" + name);
    std::printf("%s\n", saved.c_str());
    return saved.size() > 4 && saved.compare(saved.size() - 4, 4, ".png") == 0;
}

bool Fail(const char* what, e2e::PtyProgram& app) {
    std::fprintf(stderr, "zarnith_pictures: %s did not show; the screen was:\n%s", what, app.ScreenText().c_str());
    return false;
}

bool Run(const std::string& drive) {
    e2e::PtyProgram app({.cwd = drive, .env = {{"ZARNITH_DRIVE_C", drive}}});
    if (!app.WaitForText(54, 23, "START WORKING", std::chrono::seconds(20)) || !app.WaitForQuiet())
        return Fail("the options screen", app);
    if (!Save(app, "options-screen")) return false;

    app.Click(40, 3);  // the banner
    if (!app.WaitForTextAnywhere("Current", std::chrono::seconds(10)) || !app.WaitForQuiet())
        return Fail("the about box", app);
    if (!Save(app, "about-box")) return false;
    app.SendKeys(e2e::keys::Enter);
    if (!app.WaitForText(54, 23, "START WORKING") || !app.WaitForQuiet()) return Fail("the options screen again", app);

    app.Click(6, 15);  // Delete .old Files, which asks by default
    if (!app.WaitForText(5, 15, "[X]")) return Fail("the Delete check mark", app);
    app.Click(54, 23);  // START WORKING
    // In slow mode the compressor's report stays on the screen until a key is pressed.
    if (!app.WaitForTextAnywhere("Press Anykey", std::chrono::seconds(20)) || !app.WaitForQuiet())
        return Fail("the compressor's report", app);
    if (!Save(app, "batch-compressing")) return false;
    app.SendKeys(" ");
    if (!app.WaitForTextAnywhere(".old ?", std::chrono::seconds(10)) || !app.WaitForQuiet())
        return Fail("the Workwindow's question", app);
    if (!Save(app, "batch-workwindow")) return false;
    app.SendKeys(e2e::keys::Esc);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zarnith_pictures DRIVE OUTPUT_FOLDER\n");
        return 2;
    }
    outputFolder = argv[2];
    std::filesystem::create_directories(outputFolder);
    return Run(std::filesystem::absolute(argv[1]).string()) ? 0 : 1;
}
