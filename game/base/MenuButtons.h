// The input manager's logical buttons the menus and the racers read.
#pragma once

constexpr int kButtonUp = 8;
constexpr int kButtonDown = 9;
constexpr int kButtonLeft = 10;
constexpr int kButtonRight = 11;
constexpr int kButtonUpAlt = 12;
constexpr int kButtonDownAlt = 13;
constexpr int kButtonLeftAlt = 14;
constexpr int kButtonRightAlt = 15;
constexpr int kButtonConfirm = 22;
constexpr int kButtonCancel = 23;
// In a race 22 to 25 are the four action buttons, which a racer's button row
// assigns to flap, attack, spell and guard.
constexpr int kButtonAction1 = 22;
constexpr int kButtonAction2 = 23;
constexpr int kButtonAction3 = 24;
constexpr int kButtonAction4 = 25;
constexpr int kButtonPause = 31;
