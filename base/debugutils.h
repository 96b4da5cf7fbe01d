#pragma once

// A soft assertion: when the condition is false the message goes to the log at info level and
// the program carries on.
void qLogAssertImpl(bool condition, const char *message);
