// A small front end to the R-free readers: reads a GTF or GFF3 file
// through vantrel::ReadAnnotation and prints the sizes of its tables, so
// that the readers can be built and run without R.
//
//   driver [FILE [gtf|gff3]]   (default: inst/extdata/yeast/transcripts.gtf, gtf)
//
// Exits 0 when the file was read, 1 with the reader's message when not.
// Built by hand, after `make core-io`, from the package's top folder:
//   g++ -std=c++17 -Isrc tools/core/driver.cpp .build/core-io/{CoreError,StringPool,\
//     CompressedEnd,GffLines,AnnotationReader,GtfTables,Gff3Tables}.o -lhts -lz -o driver
#include <cstdio>
#include <exception>
#include <string>

#include "AnnotationReader.h"

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "inst/extdata/yeast/transcripts.gtf";
  std::string format = argc > 2 ? argv[2] : "";
  if (format.empty()) {
    const bool gff3 = path.find(".gff") != std::string::npos;
    format = gff3 ? "gff3" : "gtf";
  }
  try {
    const vantrel::AnnotationData d = vantrel::ReadAnnotation(path, format, "'" + path + "'", nullptr);
    std::printf("file: %s (%s)\n", path.c_str(), format.c_str());
    std::printf("features: %lld\n", d.features);
    std::printf("sequences: %zu\n", d.chrNames.size());
    std::printf("genes: %zu\n", d.genes.id.size());
    std::printf("transcripts: %zu\n", d.transcripts.name.size());
    std::printf("exons: %zu\n", d.exons.tx.size());
    std::printf("symbols: %s, gene types: %s, coding bounds: %s, transcript types: %s\n",
                d.hasSymbol ? "yes" : "no", d.hasType ? "yes" : "no", d.hasCoding ? "yes" : "no",
                d.hasTxType ? "yes" : "no");
    const vantrel::FeatureStream::Counts& c = d.passedOver;
    std::printf("passed over: %lld comment lines, %lld after FASTA, %lld orphan exons\n", c.comments,
                c.afterFasta, c.orphanExons);
    for (const auto& t : c.types) std::printf("  %s: %lld\n", t.first.c_str(), t.second);
    if (d.widened.transcripts > 0)
      std::printf("widened: %lld transcripts, to %lld exons outside their line\n", d.widened.transcripts,
                  d.widened.exons);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
