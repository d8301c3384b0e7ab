#pragma once
// Text from stored data or the user shown among other text (lists, headers,
// chat answers): it keeps its own reading order and cannot reorder or disguise
// what is around it.
#include <QString>

// Direction overrides and isolates are dropped (they could show "evil.exe" as
// "exe.live" or a name reversed), line breaks and other control characters
// become blanks, and a text with right-to-left letters is set in a direction
// isolate (FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE).
QString isolated_for_display(const QString& value);
