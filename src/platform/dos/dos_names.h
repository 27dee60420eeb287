#pragma once
// Names are bytes (mostly UTF-8) on the host and code page 437 on the screen.
// Every file operation uses the real bytes; only what is shown is converted,
// and typed text is converted back before it names a file.

#include <string>
#include <string_view>

// A host name as a screen text: one screen character per character, "?" for
// a control or format character or a byte that is not UTF-8; a character code
// page 437 lacks is "?" too, unless the back end shows Unicode: then it is
// itself, with the combining marks that follow it (screen_chars.h).
std::string host_name_to_display(std::string_view host);
// The characters of a host name (a byte that is not UTF-8 is one), whatever
// the screen shows: the specified path limits count these.
int host_name_characters(std::string_view host);
// Typed screen characters as the host's UTF-8 bytes.
std::string host_name_from_display(std::string_view display);
// Typed text held in the host's bytes, as the field showed it: a control code
// typed is its glyph again, not the "?" a found name's control byte shows.
std::string typed_name_to_display(std::string_view host);
