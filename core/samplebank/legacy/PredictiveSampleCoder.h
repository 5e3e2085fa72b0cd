#pragma once

#include <cstdint>

namespace Corvane
{
// The coder of the coded sample form (CodedSample.h): one channel of signed 32-bit values
// with 31 fractional bits in, one code (-128 to 127, as a 32-bit value) per value out, in
// the same array. Its output defines what the decoder expects; the decoder reproduces
// the coder's reconstruction to within a few units of the last bit.

struct PredictorCoefficients
{
    int16_t c0 = 0;
    int16_t c1 = 0;
};

// Codes a block from a zero ring with a rounding offset and a carried remainder. The
// result is the peak: the largest magnitude met relative to full scale; above 1.0 some
// value exceeded full scale.
double CodedSampleEncodeBlock(int32_t* samples, int count, PredictorCoefficients coefficients);

// Codes a block with error feedback in the linear domain and no rounding offset. Shaping
// type 1 feeds back 2 e[n-1] - e[n-2], type 2 nothing, type 0 and any other e[n-1].
double CodedSampleEncodeShaped(int32_t* samples, int count, PredictorCoefficients coefficients, int shapingType);

// Estimates the predictor, then codes the block, dividing it by a gain that grows until
// no value exceeds full scale. The result is that gain (1.0 when none was needed), or
// -1.0 without samples. A decoder multiplies its output by the gain.
double CodedSampleEncodeWithGain(int32_t* samples, int count, PredictorCoefficients& coefficients);

// Least squares of the predictor polynomial 1 + a1 z^-1 + a2 z^-2 over the signal (zero
// before it), with its poles pulled inside radius 0.95 once they reach 0.9. result gets
// {1.0, a1, a2}, or keeps its contents when the system is singular. Only order 3 with no
// extra terms exists; anything else gives -1, as does running out of memory.
int EstimatePredictor(double* result, int order, double* extraTerms, int extraCount, const double* signal, int length);

// The least-squares solver. Matrices are column-major (column j starts at j x rows); R is
// columns x columns, row-major, upper triangular.
// result gets 1.0 and the negated order - 1 predictor terms, extraTerms the extra terms
// (each the weight of a unit column of row j). -1 when memory runs out or the system is
// singular; nothing is written then.
int SolveLinearPredictor(double* result, int order, double* extraTerms, int extraCount, const double* signal,
                         int length);
// Modified Gram-Schmidt; -1 when a column's norm is exactly 0.
int QrDecompose(double* q, double* r, const double* matrix, int rows, int columns);
// result[j] = column j of Q . vector.
void ProjectOnColumns(const double* q, const double* vector, int rows, double* result, int columns);
// Solves R result = vector from the last unknown to the first.
void BackSubstitute(const double* vector, const double* r, double* result, int columns);
} // namespace Corvane
