#pragma once
// The texts the player reads, in the player's language. The launcher's texts are written in
// Russian in the code (the source language) and looked up in a catalogue by the window, which
// installs the lookup at start; without one (the core's tests, the command-line tools) every
// text is its Russian source.
//
// The marks are what scripts/update-translations looks for to fill translations/*.ts:
//   Tr("Context", "текст")             a text shown where it is written
//   TR_NOOP("Context", "текст")        a text kept in a constant and passed through Tr where
//                                      it is shown, under the same context
// A text with values is one text with numbered places (%1, %2, ...), filled by Arg, so that a
// translation may put them in its own order; never pieces glued together.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for the catalogue and leaves it as it is.
#define TR_NOOP(context, source) source

namespace platform {

// Looks a source text up in the catalogue of the player's language; returns nothing (an empty
// text) to keep the source.
using Translator = std::function<std::string(const char* context, const char* source)>;

// Installed once at start, before any worker runs; nullptr goes back to the source texts.
void SetTranslator(Translator translator);

// The text in the player's language; the source when no catalogue has it.
std::string Tr(const char* context, const char* source);

// Fills the places of text in one pass: every %1 with values[0], %2 with values[1], ... A
// place without a value stays as written, and what a value holds (an address's "%2F") is never
// read for places.
std::string Arg(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace platform
