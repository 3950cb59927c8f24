// What the poll cycle reports through. The window above it defines ShowStatus; the hold only
// declares what it calls, so that its arrow points down to the link and never up to the shell.
#pragma once

// Sets the status line; state 1 or -1 also sets the application title.
void ShowStatus(const char* text, int state);

// The two statuses the poll cycle shows.
namespace Texts {
inline constexpr const char* StatusConnected = "CONNECTED TO FS";
inline constexpr const char* StatusDisconnected = "disconnected from FS";
}  // namespace Texts
