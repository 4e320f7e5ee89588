#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zy::display {

struct FrontEndOptions {
    // Show the screen in a window (SDL2) instead of running headless.
    bool window = false;
    // Where driver commands come from: a file, "-" for standard input, "unix:PATH" or
    // "tcp:PORT" (127.0.0.1). Empty: no driver.
    std::string driver;
};

// Shows the screen somewhere (or nowhere) and feeds input from there into the application.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // False with a reason when this front end cannot run here.
    virtual bool start(std::string& error) = 0;
    virtual void stop() = 0;
    // Writes what the screen shows now to a PNG file.
    virtual bool snapshot(const std::string& path);
};

std::unique_ptr<FrontEnd> makeFrontEnd(const FrontEndOptions& options);

// Runs the application until it quits: starts the front end and the driver, launches the
// application (its delegate must be set already) and runs the main run loop. Returns the
// process's exit status; start-up problems are logged.
int runFrontEnd(const FrontEndOptions& options);

// The application loop: makes the delegate by its registered class name (an Object that is an
// ApplicationDelegate), runs the front end with it and terminates the application if the loop
// ended some other way. Returns the exit status.
int runApplication(const FrontEndOptions& options, std::string_view delegateClassName);

} // namespace zy::display
