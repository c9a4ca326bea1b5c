// The record server client behind the name entry's upload and the records'
// ranking download. Each operation makes a client of its own with the
// settings read at its start, so the workers share nothing.
#pragma once

// Makes the record server client the game's uploader and ranking source.
void InstallRecordServerLink();
// Puts the "not built" defaults back.
void RemoveRecordServerLink();
