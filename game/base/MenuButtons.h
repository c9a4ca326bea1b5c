// The input manager's logical buttons the menus read.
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
constexpr int kButtonPause = 31;
