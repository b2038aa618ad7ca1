// The checked mapping arrays that one run leaves for the next run on the
// same reference.
#ifndef VANTREL_ARRAYCACHE_H
#define VANTREL_ARRAYCACHE_H

namespace vantrel {
// Drops the kept arrays and lets go of the vectors they were made from;
// for the package's unload.
void dropSpareMappingArrays();
}  // namespace vantrel

#endif
