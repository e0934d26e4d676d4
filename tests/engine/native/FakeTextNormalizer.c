/* A tiny stand-in for the native text-normalisation library: each call marks its text with the entry point that made
 * it, a text holding "void" gives no result, and rules live in a small table. Built in three forms: complete, with
 * the mandatory entry points only, and without "nemo_version". */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int freed = 0;

static char* marked(char const* mark, char const* text)
{
    if (strstr(text, "void") != NULL) {
        return NULL;
    }
    size_t const size = strlen(mark) + strlen(text) + 1;
    char* result = malloc(size);
    snprintf(result, size, "%s%s", mark, text);
    return result;
}

char* nemo_normalize(char const* text) { return marked("[n]", text); }

void nemo_free_string(char* text)
{
    ++freed;
    free(text);
}

/* Not part of the library's interface: lets a test see that every result was released. */
int fake_freed_count(void) { return freed; }

#ifndef FAKE_WITHOUT_VERSION
char const* nemo_version(void) { return "fake-1.0"; }
#endif

#ifndef FAKE_MANDATORY_ONLY
char* nemo_normalize_sentence(char const* text) { return marked("[s]", text); }

char* nemo_normalize_sentence_with_max_span(char const* text, uint32_t span)
{
    char mark[32];
    snprintf(mark, sizeof mark, "[m%u]", (unsigned)span);
    return marked(mark, text);
}

#define RULES 16
static char* spokenRules[RULES];
static uint32_t ruleTotal = 0;

void nemo_add_rule(char const* spoken, char const* written)
{
    (void)written;
    if (ruleTotal < RULES) {
        spokenRules[ruleTotal++] = strdup(spoken);
    }
}

int32_t nemo_remove_rule(char const* spoken)
{
    for (uint32_t i = 0; i < ruleTotal; ++i) {
        if (strcmp(spokenRules[i], spoken) == 0) {
            free(spokenRules[i]);
            spokenRules[i] = spokenRules[--ruleTotal];
            return 1;
        }
    }
    return 0;
}

void nemo_clear_rules(void)
{
    while (ruleTotal > 0) {
        free(spokenRules[--ruleTotal]);
    }
}

uint32_t nemo_rule_count(void) { return ruleTotal; }
#endif
