// What a person chose in a box of the library, and the location it is about: what the dialog
// and the library's own failure reports return, up the caller chain to core/, whose one
// function carries out every answer (ActOnAnswer, core/dispatch.h). Nothing on this floor or
// below acts on an answer.
#ifndef QD_OUTPUT_ANSWER_H
#define QD_OUTPUT_ANSWER_H

namespace qd {

// What the person chose, follow-up questions included.
enum class DialogAnswer {
    kContinue,          // no box (disabled, or another one up), Ignore, or Retry without a
                        // debugger (the dialog has said so)
    kBreak,             // Retry with a debugger registered
    kRedirectLocation,  // Abort, then Yes, for a critical message: log this location from now on
    kRedirectAll,       // Abort, then Yes, for any other kind: log mode
    kEndProcess,        // Abort, then No, or a box that gave none of its buttons
};

// An answer with the location of the message or report it answers (a redirect applies there).
// A step that may raise a report takes an Answer* and puts the report's answer there with
// PutAnswer, for its caller to hand up; core carries it out as soon as the step has returned,
// before the next step, as if it had been carried out where the report was raised.
struct Answer {
    DialogAnswer act = DialogAnswer::kContinue;
    const char* path = nullptr;
    int line = 0;
};

// Puts answer into *reported unless that holds one that asks for something already: a step
// raises one report at most (a failed step ends there), and should a second one come, the
// first answer is the one the person gave first.
inline void PutAnswer(Answer* reported, const Answer& answer) {
    if (reported->act == DialogAnswer::kContinue) *reported = answer;
}

}  // namespace qd

#endif
