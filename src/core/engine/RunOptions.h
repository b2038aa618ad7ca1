// What one run of the engine was asked to do: the options list the R layer
// passes, as parseRunOptions (RunOptionsR.h) reads it (the first element:
// mapping style and verbosity; then optional named elements). Every member
// holds its default until an element names it.
#ifndef VANTREL_RUNOPTIONS_H
#define VANTREL_RUNOPTIONS_H

#include <climits>
#include <cstddef>
#include <string>

#include "MappingStyles.h"

struct RunOptions {
  int mappingStyle = INT_MIN;            // one of STYLE_*; anything else selects none
  bool verbose = false;                  // the first element's second number is 1
  // Added to every transcript end the result reports; the R layer passes -1
  // to turn the half-open ends back into last bases. 0 unless the options
  // name it.
  int endShift = 0;
  // When set (options element lazyCells = TRUE), GetResult hands back
  // columns whose cells are made when R first reads them; the columns then
  // share ownership of the engine. Off when records is set.
  bool lazyCells = false;
  // When set (options element records = TRUE), the run's mapping style is
  // that of the Mapping-record layer (MappingRecords.h), which classifies
  // into Mapping records and writes each probe's row with MappingToResult.
  // Read by the driver only; the engine's own styles never see it.
  bool records = false;
  // When set (options element hits = TRUE), GetResult hands back the
  // per-hit columns of HitRowsList instead of the per-probe cells.
  bool hitRows = false;
  // When set as well (options element hitCodes = TRUE), the per-hit text
  // columns come as integer codes into the reference's own string vectors,
  // which the list hands over too (HitRowsList).
  bool hitCodes = false;
  // What an alignment line says of its hit, read only for per-hit results
  // (options elements strand = c(mode, field, field2) and mismatches =
  // c(mode, field); 0-based fields). Strand modes: STRAND_SIGN, the field
  // begins with "+" or "-"; STRAND_FLAG, a SAM FLAG whose bit 16 means
  // antisense; STRAND_ORDER, antisense when field > field2 (BLAST's sstart
  // and send). Mismatch modes: MISMATCH_COUNT, the field is the number;
  // MISMATCH_DESCRIPTORS, one per ","-separated entry (bowtie); MISMATCH_TAG,
  // the "NM:i:" tag among the fields from `field` on (SAM).
  enum { STRAND_NONE, STRAND_SIGN, STRAND_FLAG, STRAND_ORDER };
  enum { MISMATCH_NONE, MISMATCH_COUNT, MISMATCH_DESCRIPTORS, MISMATCH_TAG };
  int strandMode = STRAND_NONE, strandField = -1, strandField2 = -1;
  int mismatchMode = MISMATCH_NONE, mismatchField = -1;
  // The reach from an alignment's start to the probe end the kernels test:
  // end = start + probeLength (options element probeLength; 20 unless
  // given), or, when probeLength is -1, start + the probe's own sequence
  // length - 1.
  int probeLength = 20;
  // Threads that cut, look up and classify the lines of an alignment file
  // (options element threads; 1 unless given), and the bytes of lines each
  // takes at a time (options element threadBlock).
  int threads = 1;
  size_t threadBlock = size_t(4) << 20;
  // When set (options element report = TRUE), unknown groups and probes are
  // collected instead of printed, and GetResult hands back what the run met
  // as the result's attribute "report".
  bool reportAsData = false;
  // When set (options element clampWindows = TRUE), a window bound beyond
  // the 32-bit range is held at its end instead of failing the run; no
  // chromosome reaches that far, so no probe can tell.
  bool clampWindows = false;
  // When set (options element overlap = TRUE), a probe hits a region when
  // any of its bases lies in it, instead of when its start or its end does.
  bool overlapRule = false;
  // When set (options element nearest = TRUE), the location variant also
  // finds each probe's nearest TSS: the transcript row, its gene id and
  // name, and the signed distance, in the result's last three columns.
  bool nearest = false;
  // Alignment lines that begin with this text are passed over (options
  // element commentPrefix; empty: none).
  std::string commentPrefix;
  // When set (options element strictPositions = TRUE), an alignment
  // position must be a plain whole number from 0 to 2^31 - 2, else the run
  // stops with an error naming the line; otherwise positions are read as
  // decimal integers that stop at the first non-digit.
  bool strictPositions = false;
  // The transcript FASTA that restores what a CRAM alignment file leaves to
  // its reference (options element reference; empty: none). It must have
  // its .fai index beside it, or a place where one can be written.
  std::string reference;
  // When given (options element checkFormat: the name of the alignment
  // layout, for messages), alignment input that cannot be right fails the
  // run: a probe file without header lines, and with checkLayout SAM lines
  // read with a layout that does not read SAM's columns.
  std::string checkFormat;
  // With checkFormat, whether SAM lines read with a layout that does not
  // read SAM's columns fail the run (options element checkLayout = TRUE;
  // not for a SAM layout changed on purpose).
  bool checkLayout = false;
  // The 0-based field that holds a SAM FLAG (options element samFlagField;
  // -1: none): a line whose FLAG has bit 0x4 (unmapped) is no alignment.
  int samFlagField = -1;
  // The 0-based field that holds a SAM CIGAR (options element cigarField;
  // -1: none): per-hit results take the bases an alignment covers on its
  // transcript from it.
  int cigarField = -1;
};

#endif  // VANTREL_RUNOPTIONS_H
