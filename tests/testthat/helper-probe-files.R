# The same three probes on the tiny reference (helper-annotation.R) written
# as each probe file format readProbes() reads: an exon of tA on the plus
# strand, the intron of tC on no strand, and one with an ID that holds a
# space (URL-escaped in GFF3). 1-based: chr1 1050..1070, chr2 22000..22010,
# chr4 10100..10120.
probe_file_probes <- function() {
  data.frame(ID = c("ex1", "in 2", "p3"), chr = c("chr1", "chr2", "chr4"),
             strand = c("+", "*", "-"), start = c(1050L, 22000L, 10100L),
             end = c(1070L, 22010L, 10120L), stringsAsFactors = FALSE)
}

probe_file_texts <- list(
  bed = c("track name=probes description=\"three\"", "# a comment",
          "chr1\t1049\t1070\tex1\t5\t+", "chr2\t21999\t22010\tin 2\t0\t.",
          "chr4\t10099\t10120\tp3\t0\t-"),
  gff3 = c("##gff-version 3", "chr1\tarray\tprobe\t1050\t1070\t.\t+\t.\tID=ex1;Name=first",
           "chr2\tarray\tprobe\t22000\t22010\t.\t.\t.\tID=in%202",
           "chr4\tarray\tprobe\t10100\t10120\t.\t-\t.\tName=p3", "##FASTA", ">ex1", "ACGT"),
  gtf = c("chr1\tarray\tprobe\t1050\t1070\t.\t+\t.\tprobe_id \"ex1\"; tag \"x\";",
          "chr2\tarray\tprobe\t22000\t22010\t.\t.\t.\tprobe_id \"in 2\";",
          "chr4\tarray\tprobe\t10100\t10120\t.\t-\t.\tname \"p3\";"),
  tsv = c("name\tchrom\tchromStart\tchromEnd\tstrand\tscore",
          "ex1\tchr1\t1049\t1070\t+\t5", "in 2\tchr2\t21999\t22010\t.\t0",
          "p3\tchr4\t10099\t10120\t-\t0"),
  tsv1 = c("ID\tchr\tstart\tend\tstrand", "ex1\tchr1\t1050\t1070\t+",
           "in 2\tchr2\t22000\t22010\t*", "p3\tchr4\t10100\t10120\t-")
)

# Writes `lines` to a file named `name` in a fresh folder, gzip-compressed
# when `gzip` is TRUE (the name is kept as given).
write_probe_file <- function(lines, name, gzip = FALSE) {
  dir <- tempfile("probes-")
  dir.create(dir)
  path <- file.path(dir, name)
  con <- if (gzip) gzfile(path, "wb") else file(path, "wb")
  writeLines(lines, con)
  close(con)
  path
}

# ENCODE peak files (as MACS2 writes them) on the tiny reference: the
# same two peaks, one without a name, as narrowPeak (with its summit
# offset) and as broadPeak.
peak_file_texts <- list(
  narrowPeak = c("chr1\t1049\t1070\tpeak1\t500\t.\t12.5\t8.25\t6.1\t10",
                 "chr2\t21999\t22010\t.\t0\t+\t3\t2.5\t1.5\t-1"),
  broadPeak = c("chr1\t1049\t1070\tpeak1\t500\t.\t12.5\t8.25\t6.1",
                "chr2\t21999\t22010\t.\t0\t+\t3\t2.5\t1.5")
)

# A VCF file on the tiny reference: a deletion over the first exon of tA
# (REF of four bases) with an ID, a SNV in the intron of tC without one
# (two ALT alleles), with a sample column.
vcf_file_text <- c(
  "##fileformat=VCFv4.2", "##contig=<ID=chr1>",
  "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tNA1",
  "chr1\t1050\trs1\tACGT\tA\t50\tPASS\tDP=3\tGT\t0/1",
  "chr2\t22000\t.\tG\tT,C\t.\tq10\t.\tGT\t1/1")
