#include "PredictiveSampleCoder.h"

#include "CodedSample.h"
#include "FixedPointArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace Corvane
{
namespace predictive_sample_coder
{
namespace
{
// 1 / (2^46 - 1) and 1 / (2^31 - 1): predictions and values as fractions of full scale.
constexpr double kPredictionScale = 1.4210854715202206e-14;
constexpr double kValueScale = 4.656612875245797e-10;
// Added before the code is cut from the top byte: rounds the residual.
constexpr int64_t kRoundingOffset = 0x7FFFFF;
constexpr int32_t kCodeMask = static_cast<int32_t>(0xFF000000u);
// The predictor's pole radius from which it is pulled inward, and how far.
constexpr double kPoleRadiusLimit = 0.9;
constexpr double kPoleRadiusFactor = 0.5;
// The gain coder scales coefficients by 16383, not 16384.
constexpr double kCoefficientScale = -16383.0;

int WriteSlot(int n)
{
    return 2 - n % kCodedRingSize;
}

double Magnitude(int64_t x)
{
    return std::fabs(static_cast<double>(x));
}

int16_t ToCoefficient(double value)
{
    const double truncated = std::trunc(value);
    if (!(truncated == truncated))
        return 0;
    return static_cast<int16_t>(std::clamp(truncated, -32768.0, 32767.0));
}

void Scale(int32_t* samples, const std::vector<int32_t>& values, double gain)
{
    const double inverse = 1.0 / gain;
    for (size_t i = 0; i < values.size(); ++i)
        samples[i] = static_cast<int32_t>(std::trunc(values[i] * inverse));
}
} // namespace
} // namespace predictive_sample_coder

double CodedSampleEncodeBlock(int32_t* samples, int count, PredictorCoefficients coefficients)
{
    int32_t ring[kCodedRingSize] = {};
    int64_t carry = 0;
    double peak = 0.0;
    for (int n = 0; n < count; ++n)
    {
        const int64_t prediction = PredictCodedSample(ring, coefficients.c0, coefficients.c1, n);
        const int32_t predicted = SaturatingShift(prediction, 15);
        const int64_t difference = int64_t(samples[n]) - predicted;
        const int32_t companded = CompandSample(ClampToInt31(difference), 0);
        const int64_t carried = carry + companded;
        const int32_t rounded = ClampToInt31(int64_t(ClampToInt31(carried)) + predictive_sample_coder::kRoundingOffset);
        samples[n] = rounded >> 24;
        const int32_t codeBits = rounded & predictive_sample_coder::kCodeMask;
        const int64_t reconstructed = int64_t(predicted) + CompandSample(codeBits, 1);
        ring[predictive_sample_coder::WriteSlot(n)] = ClampToInt31(reconstructed);
        carry = int64_t(rounded) - codeBits;
        peak =
            std::max({peak, predictive_sample_coder::Magnitude(prediction) * predictive_sample_coder::kPredictionScale,
                      predictive_sample_coder::Magnitude(difference) * predictive_sample_coder::kValueScale,
                      predictive_sample_coder::Magnitude(carried) * predictive_sample_coder::kValueScale,
                      predictive_sample_coder::Magnitude(reconstructed) * predictive_sample_coder::kValueScale});
    }
    return peak;
}

double CodedSampleEncodeShaped(int32_t* samples, int count, PredictorCoefficients coefficients, int shapingType)
{
    int64_t w1 = -1;
    int64_t w2 = 0;
    if (shapingType == 1)
    {
        w1 = -2;
        w2 = 1;
    }
    else if (shapingType == 2)
    {
        w1 = 0;
    }
    int32_t ring[kCodedRingSize] = {};
    int64_t e1 = 0;
    int64_t e2 = 0;
    double peak = 0.0;
    for (int n = 0; n < count; ++n)
    {
        const int64_t prediction = PredictCodedSample(ring, coefficients.c0, coefficients.c1, n);
        const int32_t predicted = SaturatingShift(prediction, 15);
        const double wanted = double(samples[n]) - predicted - double(w1 * e1) - double(w2 * e2);
        const int32_t linear = ClampToInt31(static_cast<int64_t>(std::trunc(wanted)));
        const int32_t companded = CompandSample(linear, 0);
        samples[n] = companded >> 24;
        const int32_t expanded = CompandSample(companded & predictive_sample_coder::kCodeMask, 1);
        const int64_t reconstructed = int64_t(expanded) + predicted;
        ring[predictive_sample_coder::WriteSlot(n)] = ClampToInt31(reconstructed);
        peak = std::max({peak, std::fabs(wanted) * predictive_sample_coder::kValueScale,
                         predictive_sample_coder::Magnitude(prediction) * predictive_sample_coder::kPredictionScale,
                         predictive_sample_coder::Magnitude(reconstructed) * predictive_sample_coder::kValueScale});
        e2 = e1;
        e1 = int64_t(linear) - expanded;
    }
    return peak;
}

double CodedSampleEncodeWithGain(int32_t* samples, int count, PredictorCoefficients& coefficients)
{
    if (samples == nullptr)
        return -1.0;
    const size_t size = count > 0 ? static_cast<size_t>(count) : 0;
    std::vector<int32_t> values(samples, samples + size);
    std::vector<double> signal(size);
    for (size_t i = 0; i < size; ++i)
        signal[i] = values[i] * predictive_sample_coder::kValueScale;

    double predictor[3] = {0.0, 0.0, 0.0};
    EstimatePredictor(predictor, 3, nullptr, 0, signal.data(), count);
    coefficients.c0 = predictive_sample_coder::ToCoefficient(predictor[1] * predictive_sample_coder::kCoefficientScale);
    coefficients.c1 = predictive_sample_coder::ToCoefficient(predictor[2] * predictive_sample_coder::kCoefficientScale);

    double gain = 1.0;
    double peak = 1.0;
    do
    {
        gain *= peak;
        predictive_sample_coder::Scale(samples, values, gain);
        peak = CodedSampleEncodeBlock(samples, count, coefficients);
    }
    while (peak > 1.0);
    predictive_sample_coder::Scale(samples, values, gain);
    CodedSampleEncodeBlock(samples, count, coefficients);
    return gain;
}

int EstimatePredictor(double* result, int order, double* /*extraTerms*/, int extraCount, const double* signal,
                      int length)
{
    if (result == nullptr || order != 3 || extraCount != 0)
        return -1;
    double solved[3];
    if (SolveLinearPredictor(solved, order, nullptr, 0, signal, length) == 0)
        std::copy(solved, solved + 3, result);

    const double a1 = result[1];
    const double a2 = result[2];
    const double discriminant = a1 * a1 - 4.0 * a2;
    double re = 0.0;
    double im = 0.0;
    if (discriminant > 0.0)
        re = std::sqrt(discriminant) / 2.0 - a1 / 2.0;
    else
    {
        im = std::sqrt(-discriminant) / 2.0;
        re = -a1 / 2.0;
    }
    const double angle = std::atan(im / re);
    const double radius = std::sqrt(re * re + im * im);
    if (radius >= predictive_sample_coder::kPoleRadiusLimit)
    {
        const double limited =
            (radius - predictive_sample_coder::kPoleRadiusLimit) * predictive_sample_coder::kPoleRadiusFactor
            + predictive_sample_coder::kPoleRadiusLimit;
        const double real = limited * std::cos(angle);
        const double imaginary = limited * std::sin(angle);
        result[1] = -2.0 * real;
        result[2] = real * real + imaginary * imaginary;
    }
    return 0;
}

int SolveLinearPredictor(double* result, int order, double* extraTerms, int extraCount, const double* signal,
                         int length)
{
    const int terms = order - 1;
    const int columns = terms + extraCount;
    if (result == nullptr || signal == nullptr || terms < 0 || extraCount < 0 || columns <= 0 || length <= 0
        || (extraCount > 0 && extraTerms == nullptr))
        return -1;
    try
    {
        const size_t rows = static_cast<size_t>(length);
        std::vector<double> matrix(rows * size_t(columns), 0.0);
        for (int i = 1; i <= terms; ++i)
            for (size_t n = size_t(i); n < rows; ++n)
                matrix[size_t(i - 1) * rows + n] = signal[n - size_t(i)];
        for (int j = 0; j < extraCount; ++j)
            if (size_t(j) < rows)
                matrix[size_t(terms + j) * rows + size_t(j)] = 1.0;

        std::vector<double> q(matrix.size());
        std::vector<double> r(size_t(columns) * size_t(columns));
        if (QrDecompose(q.data(), r.data(), matrix.data(), length, columns) != 0)
            return -1;
        std::vector<double> projected(static_cast<size_t>(columns));
        ProjectOnColumns(q.data(), signal, length, projected.data(), columns);
        std::vector<double> solution(static_cast<size_t>(columns));
        BackSubstitute(projected.data(), r.data(), solution.data(), columns);

        result[0] = 1.0;
        for (int i = 0; i < terms; ++i)
            result[i + 1] = -solution[size_t(i)];
        for (int j = 0; j < extraCount; ++j)
            extraTerms[j] = solution[size_t(terms + j)];
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
}

int QrDecompose(double* q, double* r, const double* matrix, int rows, int columns)
{
    const size_t height = static_cast<size_t>(rows);
    std::fill(r, r + size_t(columns) * size_t(columns), 0.0);
    for (int j = 0; j < columns; ++j)
    {
        double* column = q + size_t(j) * height;
        std::copy(matrix + size_t(j) * height, matrix + size_t(j + 1) * height, column);
        for (int i = 0; i < j; ++i)
        {
            const double* basis = q + size_t(i) * height;
            double dot = 0.0;
            for (size_t n = 0; n < height; ++n)
                dot += basis[n] * column[n];
            r[size_t(i) * size_t(columns) + size_t(j)] = dot;
            for (size_t n = 0; n < height; ++n)
                column[n] -= dot * basis[n];
        }
        double squares = 0.0;
        for (size_t n = 0; n < height; ++n)
            squares += column[n] * column[n];
        const double norm = std::sqrt(squares);
        if (norm == 0.0)
            return -1;
        r[size_t(j) * size_t(columns) + size_t(j)] = norm;
        for (size_t n = 0; n < height; ++n)
            column[n] /= norm;
    }
    return 0;
}

void ProjectOnColumns(const double* q, const double* vector, int rows, double* result, int columns)
{
    const size_t height = static_cast<size_t>(rows);
    for (int j = 0; j < columns; ++j)
    {
        const double* column = q + size_t(j) * height;
        double dot = 0.0;
        for (size_t n = 0; n < height; ++n)
            dot += column[n] * vector[n];
        result[j] = dot;
    }
}

void BackSubstitute(const double* vector, const double* r, double* result, int columns)
{
    for (int i = columns - 1; i >= 0; --i)
    {
        double sum = vector[i];
        for (int j = i + 1; j < columns; ++j)
            sum -= r[size_t(i) * size_t(columns) + size_t(j)] * result[j];
        result[i] = sum / r[size_t(i) * size_t(columns) + size_t(i)];
    }
}
} // namespace Corvane
