// Address entries as the network page shows them, and the check of a typed
// octet.
#pragma once

#include "game/save/SaveData.h"

#include <string>

// "%d" of each octet's leading number ("*" stays "*"), joined by dots: the
// octets 192, 001, 7, * give 192.1.7.*; an octet without a number reads 0,
// and there is no range check (999 stays 999).
std::string FormatAddress(const IpEntry& entry);
// An entry of the connect history whose text is 0.0.0.0 counts as empty.
bool IsEmptyAddress(const IpEntry& entry);

enum class OctetCheck {
    Accepted,
    Refused, // shown as the "IP error" box
};
// A typed octet: 1 to 3 decimal digits of at most 255, or "*" where the
// list takes any value (the allow and deny lists, not the history).
OctetCheck CheckOctet(const char* text, int list);
