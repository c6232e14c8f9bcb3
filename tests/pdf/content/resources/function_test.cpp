/*
 * Loads PDF functions of the sampled, exponential, stitching and calculator types, evaluates them
 * and compares the outputs with values worked out by hand. The load that takes entries and data
 * starts a fresh file for each function, while the one that takes a number reads from the current
 * file, which lets tests build chains in it. Further tests cover malformed functions, the limit on
 * nesting and a sampled function with many inputs.
 */
#include "helpers/pdf_builder.h"

namespace kx::test {
namespace {

using namespace std::string_literals;
using testing::FloatNear, testing::Pointwise;
using Values = std::vector<float>;

class FunctionTest : public PdfTest {
protected:
    // Opens the document on first use; in and out are the numbers of inputs and outputs that the
    // caller expects, which may differ from the function's own.
    Ref<pdf_function> load(int num, int in = 1, int out = 1)
    {
        if (!doc)
            doc = open(file);
        return own(pdf_load_function(ctx, parse(ref(num), doc.get()).get(), in, out));
    }

    /// Loads the only function of a new file.
    Ref<pdf_function> load(const std::string &entries, std::string_view data, int in, int out)
    {
        // Starting from an empty builder gives the function the same object number each time. The
        // error tests rely on it being 3. The old document must go too, or the other load would
        // keep reading from it.
        file = {};
        doc.reset();
        return load(file.add_stream(entries, data), in, out);
    }

    // The outputs are filled beforehand, so one that the function never writes shows up as
    // untouched.
    Values evaluate(const Ref<pdf_function> &function, const Values &in, int outputs)
    {
        Values out(outputs, untouched);
        pdf_eval_function(ctx, function.get(), in.data(), static_cast<int>(in.size()), out.data(), outputs);
        return out;
    }

    // With a single subfunction, Bounds may be empty. The result is an object number that can be
    // wrapped again.
    int add_stitching(int sub)
    {
        return file.add("<</FunctionType 3/Domain[0 1]/Bounds[]/Functions[" + ref(sub) + "]>>");
    }

    // No row expects -7 as a computed value, so it cannot be mistaken for one.
    static constexpr float untouched = -7;
    PdfBuilder file;
    Ref<pdf_document> doc;
};

TEST_F(FunctionTest, EachKindGivesTheValuesWorkedOutByHand)
{
    const std::string sampled = "/FunctionType 0/Range[0 1]/Domain[0 1]/Size[2]/BitsPerSample ";
    const std::string ramp = "<</FunctionType 2/Domain[0 1]/N 1>>";
    // An input equal to the bound goes to the second part, which runs backwards. For 3.25 the
    // position there is (3.25 - 1) / 3 = .75, encoded as .25.
    const std::string stitched = "/FunctionType 3/Domain[0 4]/Bounds[1]/Encode[0 1 1 0]/Functions[" + ramp + ramp + "]";
    // Samples are packed from the high bit and the first input varies fastest. With 4 bits, 3F
    // holds 3/15 and 15/15, whose middle is .6. In the 2 by 2 case the rows give 4 and 68 at x =
    // .25, and halfway between them is 36. Data with zero bytes carries the s suffix, as a plain
    // literal would end at the first zero.
    const struct {
        std::string entries, data;
        Values in, out;
    } cases[] = {
        {sampled + "1", "\x40", {.25f}, {.25f}},
        {sampled + "4", "\x3F", {.5f}, {.6f}},
        {sampled + "12", "\xFF\xF0\x00"s, {.25f}, {.75f}},
        {sampled + "32", "\0\0\0\0\xFF\xFF\xFF\xFF"s, {9}, {1}},
        {sampled + "8/Encode[1 0]/Decode[0 2]", "\x00\xFF"s, {.75f}, {.5f}},
        {"/FunctionType 0/Domain[0 1 0 1]/Range[0 255 0 255]/Size[2 2]/BitsPerSample 8",
         "\x00\x01\x10\x01\x40\x01\x50\x01"s,
         {.25f, .5f},
         {36, 1}},
        {"/FunctionType 0/Domain[0 1 0 1 0 1]/Range[0 255]/Size[2 1 2]/BitsPerSample 8",
         "\x00\x10\x40\x50"s,
         {1, .3f, .5f},
         {48}},
        {"/FunctionType 2/Domain[0 1]/N 2/C0[1 0]/C1[0 4]", "", {.5f}, {.75f, 1}},
        {"/FunctionType 2/Domain[0 9]/N 2/Range[0 10]", "", {5}, {10}},
        {"/FunctionType 2/Domain[-1 1]/N .5", "", {-1}, {untouched}},
        {stitched, "", {.5f}, {.5f}},
        {stitched, "", {1}, {1}},
        {stitched, "", {3.25f}, {.25f}},
        {"/FunctionType 4/Domain[0 1]", "{5}", {1}, {0}},
        // Too few inputs are padded; the outputs are cut or padded.
        {"/FunctionType 4/Domain[0 9 0 9]/Range[0 9 0 9]", "{3 add}", {2}, {2, 3, 0}},
        {"/FunctionType 4/Domain[0 9]/Range[0 9 0 9]", "{3}", {2}, {2}},
    };
    // Warnings are collected and ignored; only the values matter here.
    messages_of([&] {
        for (const auto &[entries, data, in, out] : cases) {
            const int outputs = static_cast<int>(out.size());
            const auto function = load(entries, data, static_cast<int>(in.size()), outputs);
            EXPECT_THAT(evaluate(function, in, outputs), Pointwise(FloatNear(1e-4f), out)) << entries;
        }
    });
}

TEST_F(FunctionTest, CalculatorOperatorsFollowPostScript)
{
    // Equals the Range given to each program below, so results beyond it, such as those of a
    // division by zero, are clipped to it.
    constexpr float limit = 1e10f;
    // The largest int, 2147483647, has no exact float and rounds to this value, so both ends of
    // the int range appear as plus or minus int_limit.
    constexpr float int_limit = 2147483648.f;
    // Roll counts wrap: -4 on three values acts like -1 and turns 4 5 6 into 5 6 4. Right shifts
    // bring in zeros, so -1 shifted by -28 gives 15. In the last row the copies build up 99
    // values; 2 is the hundredth and 3 finds no room, so pop removes the 2 and 4 lands on top of a
    // 1.
    const std::pair<std::string, Values> cases[] = {
        {"2 3 add 2 .5 sub 4 -3 mul 1 4 div", {5, 1.5f, -12, .25f}},
        {"7 2 idiv -7 2 idiv -7 2 mod -3 abs -.5 abs 2 neg", {3, -3, -1, 3, .5f, -2}},
        {"1.2 ceiling -1.2 floor -.5 round 2.5 round -1.7 truncate 3.9 cvi 3 cvr", {2, -2, -1, 3, -1, 3, 3}},
        {"16 sqrt 2 3 exp 100 log 1 ln 90 sin 180 cos -1 0 atan", {4, 8, 2, 0, 1, -1, 270}},
        {"12 10 and 12 10 or 12 10 xor 0 not 1 4 bitshift -1 -28 bitshift 3 32 bitshift", {8, 14, 6, -1, 16, 15, 3}},
        {"1 2 lt 2 2. ge and{1}{0}ifelse 1 2 gt 3 2 le or{1}{0}ifelse", {1, 0}},
        {"true false xor not{1}{0}ifelse true true eq{1 1. ne{2}{3}ifelse}if false{4}if 5", {0, 3, 5}},
        {"1 2 exch 2 copy pop dup 3 index", {2, 1, 2, 2, 2}},
        {"1 2 3 3 1 roll 4 5 6 3 -4 roll", {3, 1, 2, 5, 6, 4}},
        // Faults give a value and go on.
        {"1 0 div -1 0 div -1 sqrt 7 0 idiv", {limit, -limit, 1, int_limit}},
        {"-2147483648 -1 idiv -2147483648 -1 mod 2147483647 1 add -2147483648 neg",
         {int_limit, 0, -int_limit, -int_limit}},
        {"10. 30 exp cvi 1 2 2 -2147483648 roll 9 copy 9 index", {int_limit, 1, 2}},
        {"1 dup 2 copy 4 copy 8 copy 16 copy 32 copy 35 copy 2 3 pop 4", {1, 4}},
    };
    for (const auto &[program, expected] : cases) {
        const int outputs = static_cast<int>(expected.size());
        std::string range;
        for (int i = 0; i < outputs; ++i)
            range += "-10000000000. 10000000000. ";
        // The program starts with the input on its stack, and the leading pop removes it so that
        // only the results remain. The length of Range sets the number of outputs.
        const auto function =
            load("/FunctionType 4/Domain[0 1]/Range[" + range + "]", "{pop " + program + "}", 1, outputs);
        EXPECT_THAT(evaluate(function, {0}, outputs), Pointwise(FloatNear(1e-4f), expected)) << program;
    }
}

TEST_F(FunctionTest, MalformedFunctionsAreSyntaxErrors)
{
    // The sizes probe integer overflow: 4294967298 would become 2 if cut to 32 bits. A size of
    // 100000000 is still accepted, and fails only because two bytes of data cannot fill it.
    const std::string sampled = "/FunctionType 0/Range[0 1]";
    const std::string calculator = "/FunctionType 4/Range[0 1]";
    const std::string ramp = "<</FunctionType 2/Domain[0 1]/N 1>>";
    // Object 3 is the function itself, which makes Functions[3 0 R] recursive. The last row checks
    // that deep nesting ends in an error, not in a stack overflow.
    const std::array<std::string, 3> cases[] = {
        {"/FunctionType 1", "", "unknown function type (3 0 R)"},
        {sampled, "", "too few sample function dimension sizes"},
        {sampled + "/Size[200000000]", "", "sample function too large"},
        {sampled + "/Size[2147483648]", "", "sample function too large"},
        {sampled + "/Size[4294967298]", "", "sample function too large"},
        {sampled + "/Size[100000000]/BitsPerSample 8", "ab", "truncated sample function stream"},
        {sampled + "/Size[2]/BitsPerSample 3", "ab", "sample stream bit depth 3 unsupported"},
        {"/FunctionType 3/Functions[]/Bounds[]", "", "stitching function has no input functions"},
        {"/FunctionType 3/Functions[3 0 R]", "", "recursive function"},
        {"/FunctionType 3/Functions[" + ramp + "]", "", "stitching function has no bounds"},
        {"/FunctionType 3/Bounds[]/Functions[" + ramp + ramp + "]", "", "too few subfunction boundaries"},
        {"/FunctionType 3/Bounds[.6 .5]/Functions[" + ramp + ramp + ramp + "]", "",
         "subfunction 1 boundary out of range"},
        {calculator, "1", "stream is not a calculator function"},
        {calculator, "{1", "truncated calculator function"},
        {calculator, "{(a)}", "calculator function syntax error"},
        {calculator, "{tan}", "unknown operator: 'tan'"},
        {calculator, "{1 if}", "illegally positioned if operator in function"},
        {calculator, "{{1}{2}if}", "too many branches for 'if'"},
        {calculator, "{{1}ifelse}", "not enough branches for 'ifelse'"},
        {calculator, "{{1}add}", "unknown keyword in 'if-else' context: 'add'"},
        {calculator, "{{1}}", "missing keyword in 'if-else' context"},
        {calculator, std::string(100000, '{'), "calculator function nested too deeply"},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(error_of([&] { load("/Domain[0 1]" + test[0], test[1], 1, 1).reset(); }), test[2]);
        // Reads the code of the error just caught, so it has to come before another failing call
        // on ctx.
        EXPECT_EQ(kx_caught(ctx), KX_ERROR_SYNTAX);
    }
}

TEST_F(FunctionTest, ChainsOfStitchingFunctionsAreBoundedHoweverTheyAreLoaded)
{
    // Element i has i stitching functions around the exponential one.
    std::vector chain{file.add("<</FunctionType 2/Domain[0 1]/N 1>>")};
    while (chain.size() < 5000)
        chain.push_back(add_stitching(chain.back()));

    EXPECT_THAT(error_of([&] { load(chain.back()).reset(); }), HasSubstr("nested too deeply"));
    // Exactly 100 layers load. The next chain still fails although its inner function has just
    // been loaded, so the depth cannot depend on what was loaded earlier.
    EXPECT_TRUE(load(chain[100]));
    EXPECT_THAT(error_of([&] { load(chain[101]).reset(); }), HasSubstr("nested too deeply"));
}

TEST_F(FunctionTest, ManyInputsOfOneSampleTakeNoTime)
{
    // Interpolating between two samples in each of 32 inputs would mean 2^32 corners. A dimension
    // with one sample has nothing to interpolate, and the test finishes quickly only if such
    // dimensions are skipped.
    std::string domain, size;
    for (int i = 0; i < 32; ++i) {
        domain += "0 1 ";
        size += "1 ";
    }
    const auto function =
        load("/FunctionType 0/Range[0 1]/BitsPerSample 8/Domain[" + domain + "]/Size[" + size + "]", "\xFF", 32, 1);
    EXPECT_THAT(evaluate(function, Values(32, .5f), 1), ElementsAre(1));
}

} // namespace
} // namespace kx::test
