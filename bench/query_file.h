// The benchmark query file (bench/queries.txt) and the quantile the
// benchmarks report.
//
// "[class]" lines open a class; every other non-empty line that does not
// start with "#" is one query ("<empty>" stands for the empty query).
#pragma once

#include <string>
#include <vector>

struct Query {
    std::string cls;
    std::string text;
};

bool readQueries(const char* path, std::vector<Query>& out);
// The q-quantile of the values (nearest rank); 0 for none.
double quantile(std::vector<double> v, double q);
