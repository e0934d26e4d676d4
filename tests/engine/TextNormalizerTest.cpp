#include "engine/foundation/TextNormalizer.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace velquor {
namespace {

// One of the tiny normalisation libraries, opened on its own so that its entry points stay out of the process's
// global symbols (and so out of the other cases' way).
class NativeLibrary {
public:
    explicit NativeLibrary(char const* path)
        : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr) {
            throw std::runtime_error(::dlerror());
        }
    }
    ~NativeLibrary() { ::dlclose(handle_); }
    NativeLibrary(NativeLibrary const&) = delete;
    NativeLibrary& operator=(NativeLibrary const&) = delete;

    TextNormalizer normalizer() const
    {
        return TextNormalizer([handle = handle_](char const* name) { return ::dlsym(handle, name); });
    }

    int freedCount() const { return reinterpret_cast<int (*)()>(::dlsym(handle_, "fake_freed_count"))(); }

private:
    void* handle_;
};

struct FormCase {
    std::string name;
    char const* library; // none: the running process, which holds no such library
    bool available;
    std::string normalized;
    std::string sentence;
    std::string sentenceWithSpan;
    std::uint32_t rulesAfterAdding;
    bool removed;
    std::optional<std::string> version;
};

class TextNormalizerForms : public testing::TestWithParam<FormCase> { };

TEST_P(TextNormalizerForms, UsesTheEntryPointsThatExistAndDegradesWithoutThem)
{
    auto const& row = GetParam();
    std::optional<NativeLibrary> library;
    if (row.library != nullptr) {
        library.emplace(row.library);
    }
    auto const normalizer = library ? library->normalizer() : TextNormalizer();
    normalizer.clearRules();

    EXPECT_EQ(normalizer.isNativeAvailable(), row.available);
    EXPECT_EQ(normalizer.normalize("twenty one"), row.normalized);
    EXPECT_EQ(normalizer.normalizeSentence("a  b"), row.sentence);
    EXPECT_EQ(normalizer.normalizeSentence("a  b", 7), row.sentenceWithSpan);
    normalizer.addRule("gee mail", "Gmail");
    EXPECT_EQ(normalizer.ruleCount(), row.rulesAfterAdding);
    EXPECT_EQ(normalizer.removeRule("gee mail"), row.removed);
    EXPECT_FALSE(normalizer.removeRule("gee mail"));
    EXPECT_EQ(normalizer.ruleCount(), 0U);
    EXPECT_EQ(normalizer.version(), row.version);
}

INSTANTIATE_TEST_SUITE_P(TextNormalizer, TextNormalizerForms,
    testing::Values(FormCase { "complete", FAKE_NORMALIZER_COMPLETE, true, "[n]twenty one", "[s]a  b", "[m7]a  b", 1,
                        true, "fake-1.0" },
        FormCase { "mandatoryOnly", FAKE_NORMALIZER_MANDATORY, true, "[n]twenty one", "[n]a  b", "[n]a  b", 0, false,
            "fake-1.0" },
        FormCase {
            "withoutVersion", FAKE_NORMALIZER_NOVERSION, false, "twenty one", "a  b", "a  b", 0, false, std::nullopt },
        FormCase { "none", nullptr, false, "twenty one", "a  b", "a  b", 0, false, std::nullopt }),
    [](auto const& info) { return info.param.name; });

struct SentenceCase {
    std::string name;
    std::string input;
    std::string result;
};

class TextNormalizerSentences : public testing::TestWithParam<SentenceCase> { };

TEST_P(TextNormalizerSentences, CollapsesSpacesOnlyAroundSpokenPunctuation)
{
    NativeLibrary const library(FAKE_NORMALIZER_COMPLETE);
    EXPECT_EQ(library.normalizer().normalizeSentence(GetParam().input), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(TextNormalizer, TextNormalizerSentences,
    testing::Values(SentenceCase { "wordAndDoubleSpace", "one period  two", "[s]one period two" },
        SentenceCase { "anyCaseAndEnds", "  PerCent  sign ", "[s]PerCent sign" },
        SentenceCase { "noWordKeepsSpaces", " no  words here ", "[s] no  words here " },
        SentenceCase { "pluralDoesNotCount", "two periods  here", "[s]two periods  here" },
        SentenceCase { "attachedPunctuationDoesNotCount", "a period.  b", "[s]a period.  b" },
        SentenceCase { "tabsAndLineBreaksStayInPieces", "dot\n  a\tb  dash", "[s]dot\n a\tb dash" },
        SentenceCase { "attachedLineBreakDoesNotCount", "dot\n  a", "[s]dot\n  a" },
        SentenceCase { "nullResultGivesPreparedText", "void slash  x", "void slash x" }),
    [](auto const& info) { return info.param.name; });

TEST(TextNormalizer, WithoutTheLibraryASentenceIsNotPrepared)
{
    TextNormalizer const normalizer;
    EXPECT_EQ(normalizer.normalizeSentence("one period  two"), "one period  two");
    EXPECT_EQ(normalizer.normalizeSentence("one period  two", 3), "one period  two");
}

TEST(TextNormalizer, NullResultMeansNoChangeAndEveryResultIsReleased)
{
    NativeLibrary const library(FAKE_NORMALIZER_COMPLETE);
    auto const normalizer = library.normalizer();
    auto const before = library.freedCount();

    EXPECT_EQ(normalizer.normalize("void"), "void");
    EXPECT_EQ(normalizer.normalize("x"), "[n]x");
    EXPECT_EQ(normalizer.normalizeSentence("y", 2), "[m2]y");

    EXPECT_EQ(library.freedCount() - before, 2);
}

} // namespace
} // namespace velquor
