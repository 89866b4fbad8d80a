// prompts/ptzbutton.h - the press-and-hold pan/tilt buttons.
//
// CPTZButton drives one camera: pressing sends the move (speed 60, step 0),
// releasing sends the stop (speed 60). PTZButton4Mult drives every ticked
// window's camera through the device manager. Both take over an existing
// button (pl::ui::SubclassWindow / Dialog::SubclassDlgItem) and see its
// mouse-down and mouse-up before the button does, not its click; the button
// still shows itself pressed. They run on the thread that owns the button.
#pragma once

#include <string>

#include "pl/ui/wnd.h"

class CPTZButton : public pl::ui::Wnd {
  public:
    // direction 1 up, 2 down, 3 left, 4 right.
    void SetDirection(int direction, const std::string& address, const std::string& port);
    // zoom 1 in, 2 out.
    void SetZoom(int zoom, const std::string& address, const std::string& port);
    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  private:
    // "up", "down", "left", "right", "zoomin", "zoomout" or nullptr.
    const char* Action() const;
    int direction_ = 0;
    int zoom_ = 0;
    std::string devIp_, devPort_;
};

class PTZButton4Mult : public pl::ui::Wnd {
  public:
    // The device manager's command: 0 up, 1 down, 2 left, 3 right, 4 stop,
    // 5 zoom in, 6 zoom out. SetChannel is the same operation.
    void SetCommand(int command) { command_ = command; }
    void SetChannel(int command) { SetCommand(command); }
    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  private:
    int command_ = 0;
};
