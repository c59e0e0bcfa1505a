// The log form, Alt-L in receive and transmit mode: the contact in the
// CORRESPONDENT box and the rig's frequency in a popup of fields the
// operator completes, checked against the log for a contact made before,
// then appended to TONEKEY.ADI.
#pragma once

// Opens the form and returns when it is closed, written or not. The rig's
// frequency is asked before the form opens, the tick receiving (or keying)
// meanwhile as while a key is waited for. In receive mode the tick is then
// idle while the form is open (ModeIdle), as in the correspondent entry; in transmit mode the mode stays ModeTransmit and the
// tick keys the queue on. The form reads its own keys: none reaches the
// transmit queue.
void LogForm();
