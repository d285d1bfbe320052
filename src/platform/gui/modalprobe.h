#pragma once
// The innermost modal window (a dialog, a message box, a chooser), for the test hooks.
#include <string>

// Its title (UTF-8); empty when none is open.
std::string ActiveModalTitle();
// Answers it as a user would with the command id: a dialog of ours gets the command,
// a message box or a chooser is cancelled by 2 and accepted by any other id. False
// when none is open.
bool AnswerActiveModal(int id);
