#!/bin/sh
# Compiles the engine's R-free core with the plain compiler and no R or Rcpp
# include path: a core file that reaches an R header fails here. Run from
# the package root: sh tools/check-core.sh
set -e
cd "$(dirname "$0")/../src"
CXX=${CXX:-g++}
core_sources="Errors.cpp Reference.cpp Windows.cpp ArrayCache.cpp WindowIndex.cpp KeyOrder.cpp
  DistinctRows.cpp Reduction.cpp NearestTss.cpp RowTexts.cpp LocationMapper.cpp
  AlignmentScan.cpp"
core_headers="Errors.h Digits.h Hits.h LocationTypes.h MappingStyles.h Windows.h WindowIndex.h
  NameIndex.h Kernels.h Classify.h Reference.h ArrayCache.h KeyOrder.h DistinctRows.h
  Reduction.h NearestTss.h RowTexts.h LocationMapper.h ProbeChunk.h ChunkMapper.h
  RunOptions.h LineReader.h Numbers.h AlignmentScan.h"
for f in $core_sources; do
  "$CXX" -std=gnu++17 -Wall -Wextra -fsyntax-only "$f"
done
for h in $core_headers; do
  echo "#include \"$h\"" | "$CXX" -std=gnu++17 -Wall -Wextra -fsyntax-only -I. -x c++ -
done
echo "core: R-free"
