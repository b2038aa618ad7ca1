// How a long pass of the core lets its caller stop it: the pass calls
// Check() on the thread that runs it every so many steps (never on a worker
// thread), and the caller may throw there to end the pass. The R boundary
// checks the user's interrupts in it (InterruptsR.h); the default goes on.
#ifndef VANTREL_INTERRUPTS_H
#define VANTREL_INTERRUPTS_H

namespace vantrel {

class Interrupts {
 public:
  virtual ~Interrupts() = default;
  virtual void Check() {}
};

}  // namespace vantrel

#endif  // VANTREL_INTERRUPTS_H
