// The two Shift-JIS tails of the load error messages, after the name of what
// could not be had.
#pragma once

// "<name> cannot be opened", "<name> failed to load".
inline constexpr char kCannotOpenText[] = "\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1";
inline constexpr char kLoadFailedText[] =
    "\x82\xcc\x83\x8d\x81\x5b\x83\x68\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
