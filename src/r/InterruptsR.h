// The core's interrupt checks (Interrupts.h) on the R thread: R's own check
// of the user's interrupts, which throws to end the pass.
#ifndef VANTREL_INTERRUPTSR_H
#define VANTREL_INTERRUPTSR_H

#include <Rcpp.h>

#include "Interrupts.h"

namespace vantrel {

class RInterrupts : public Interrupts {
 public:
  void Check() override { Rcpp::checkUserInterrupt(); }
};

}  // namespace vantrel

#endif  // VANTREL_INTERRUPTSR_H
