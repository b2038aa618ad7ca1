# The location types, as the engine spells and orders them (read from it
# once, as the package loads; see engine_location_types()). Every use in
# the R layer (factor levels, tallies, summaries, plots, enrichment, the
# rows of probes left out of a run) goes through these.

# The location types from the most to the least specific: the types of a
# hit, then that of a probe without hits. A probe whose "loctype" cell holds
# several types (one per location it hits) is counted once, under the first
# of them in this order.
location_types <- function() {
  engine_tables$location$types
}

# The location type of a probe that hits nothing.
no_hit_type <- function() {
  engine_tables$location$none
}

# The labels a tally may carry: the location types and "unannotated" (a
# probe whose cell holds no type).
tally_names <- function() {
  c(location_types(), "unannotated")
}
