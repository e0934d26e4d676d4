// Everyday dictation in French and English through the whole road of a partial result: the script guard, then
// the correction pipeline with the user's aliases and the workspace's pronunciations and snippets. Each sentence
// either stays exactly as it was dictated or becomes exactly the text written beside it.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/DictationAliases.hpp"
#include "text/DictationCorrections.hpp"
#include "text/ScriptMismatchGuard.hpp"

namespace lumora {
namespace {

// One line of the corpus. Leaving the second field empty is a real expectation, namely that the
// pipeline must not touch the sentence, and not a case without a check.
struct Sentence {
    std::string dictated;
    std::optional<std::string> written; // absent: stays as it is
};

// Saves writing the sentence twice, so an unchanged sentence cannot fail because its two copies
// differ by a typing slip or by a look-alike character such as a curly apostrophe.
Sentence stays(std::string text) { return { std::move(text), std::nullopt }; }
// Use this only when the result differs from the input. The second text is compared exactly,
// including line feeds, bullets and the final period, which a list loses and an ordinary sentence
// keeps.
Sentence becomes(std::string text, std::string written) { return { std::move(text), std::move(written) }; }

// The partial-result road as the dictation composes it; nothing when the guard drops the result.
std::optional<std::string> dictated(std::string const& text, std::string const& language)
{
    // These static tables are built on the first call and shared by both languages, so a new entry
    // here can change the result of any sentence in either corpus. The key "cloud" also exists as
    // a workspace pronunciation below, and the personal value must win: "On passe par cloud pour
    // ça." becomes "On passe par Claude pour ça." and not "CloudCorp". Sentences that already hold
    // the written form, such as "C'est l'API de paiement qui bloque.", must come through
    // unchanged.
    static std::map<std::string, std::string> const personal { { "api", "API" }, { "cloud", "Claude" },
        { "new york", "New York" }, { "orvalin", "Orvalin" } };
    // The language stored with an entry does not restrict where it applies: "cube air net is" is
    // marked "en", yet it becomes "Kubernetes" in the French corpus as well as the English one.
    // The pronunciation is several words long and is replaced as a unit, so "Our cube air net is
    // cluster is down." keeps its second "is".
    static std::vector<TeamDictionaryEntry> const team { { UUID {}, "Kubernetes", "cube air net is", "en" },
        { UUID {}, "CloudCorp", "cloud", "fr" } };
    // The snippet replaces an utterance only when the trigger is all that was said: "Ma
    // signature." becomes "Jean Dupont", with case and final period ignored, while "Voici ma
    // signature électronique." stays. The bold marks in the content do not reach the dictated
    // text.
    static std::vector<Snippet> const snippets { { UUID {}, "ma signature", "**Jean** Dupont" } };
    // Decides on the whole result before any part of it is cut out. The early return keeps a
    // dropped result apart from an empty string, which would be a valid text here.
    if (ScriptMismatchGuard::isForeignScriptTranscript(text, language)) {
        return std::nullopt;
    }
    // Handles mixed results that passed the check above. In the corpus a foreign run glued to a
    // word disappears, so "Helloмир" becomes "Hello", while a foreign word standing apart stays,
    // as in "Hello мир" or a quoted « Привет ».
    auto const filtered = ScriptMismatchGuard::removingForeignScriptRuns(text, language);
    // The flag set to true turns on automatic formatting: fillers, repetitions, spoken
    // corrections, lists, addresses and spacing. Personal aliases are the first argument and
    // workspace entries the second, and that position decides which one wins a clash. Only the
    // text is returned, so the list of applied corrections is not checked by this corpus.
    return applyDictationCorrections(filtered, true, dictationAliases(personal, team), snippets, language).text;
}

// Sends each sentence through the pipeline on its own, so no sentence depends on the one before it
// and lines can be added or reordered freely.
void expectCorpus(std::string const& language, std::vector<Sentence> const& corpus)
{
    for (auto const& sentence : corpus) {
        // A corpus has one assertion for all its sentences, so without this trace a failure would
        // not say which input it came from.
        SCOPED_TRACE(sentence.dictated);
        // The left side is optional and the right side is a plain string. A sentence the guard
        // wrongly drops therefore compares as nullopt against text and fails, even for lines
        // marked as staying. The check does not stop the loop, so one run reports each sentence
        // that went wrong.
        EXPECT_EQ(dictated(sentence.dictated, language), sentence.written.value_or(sentence.dictated));
    }
}

// Unchanged sentences sit here as near misses of the rules that the changed ones trigger, so a
// rule that is loosened shows up at once. "Le le le chat dort." shrinks to "Le chat dort.", but
// "Nous nous sommes vus hier." and "C'est très très bien." are proper French. "mardi non plutôt
// mercredi" keeps only the second day, yet "Je dirais non plutôt que oui." stays. When a rule
// changes, add the sentence it should catch together with a similar one it should leave alone.
TEST(DictationCorpus, French)
{
    // Lists need an opening such as "Il faut" and at least three items in these sentences: "Il
    // faut du pain, du lait et des œufs." turns into bullets, while "Il faut du pain et du lait."
    // and "Du pain, du lait et des œufs." stay. A decimal comma does not separate items, so "1,5
    // kg de farine" remains one bullet. French spacing puts a space before "?" and ":" and removes
    // the one before a comma or period, turning "Attention: travaux ." into "Attention :
    // travaux.". Five short sentences get a paragraph break after the fourth.
    expectCorpus("fr-FR",
        {
            // Everyday messages.
            stays("Je serai en retard de dix minutes, désolé."),
            stays("Peux-tu m'envoyer le rapport avant vendredi ?"),
            stays("Merci pour ton aide, à demain."),
            stays("On déjeune ensemble jeudi ?"),
            stays("La livraison est prévue entre 9 h et 12 h."),
            stays("J'ai bien reçu ton message."),
            stays("Le colis est arrivé, tout est en ordre."),
            stays("N'oublie pas d'acheter du pain."),
            stays("Je t'appelle dès que je sors de la réunion."),
            stays("Le docteur Martin consulte le mardi."),
            stays("M. Dupont et Mme Durand sont absents."),
            stays("Voir le chapitre 3, etc."),
            stays("Elle a eu 18/20 à l'examen."),
            stays("Le vol AF 1234 est retardé."),
            stays("Il a couru le 100 m en 11,2 s."),
            stays("Nous sommes le 1er janvier."),
            stays("Le XXIe siècle a commencé en 2001."),
            stays("Il faut environ 3 heures pour y aller."),
            stays("La salle 2B est réservée de 14 h à 16 h."),
            stays("On doit rendre le projet lundi."),
            stays("Nous devons parler de ton idée."),
            stays("Je dois partir, à plus tard."),
            stays("Il faudrait prévenir Paul."),
            stays("Il faut qu'on en parle."),
            stays("Le chat, le chien et le lapin dorment."),
            stays("J'ai vu Paul et Marie et leurs enfants."),
            stays("Ça marche, on fait comme ça."),
            stays("Elle répond toujours : « on verra »."),
            stays("À vos marques, prêts, partez !"),
            stays("Tout est bien qui finit bien."),
            stays("Plus on est de fous, plus on rit."),
            stays("Chut, le bébé dort."),
            stays("Ah ah, très drôle."),
            stays("Salut à tous !"),
            stays("Le mot de passe doit changer tous les mois."),
            stays("Le sujet : « point d'étape »."),
            stays("Le Wi-Fi est lent aujourd'hui."),
            stays("Réponse attendue sous 48 h."),
            stays("C'est l'API de paiement qui bloque."),
            // Numbers, decimals, prices, times, dates.
            stays("Il faut 1,5 kg de farine."),
            becomes("Il faut 1,5 kg de farine, du sucre et des œufs.",
                "Il faut\n• 1,5 kg de farine\n• du sucre\n• des œufs"),
            stays("Le taux est passé de 3,75 % à 4,2 %."),
            stays("Ça coûte 19,99 € ou 2 000 € selon le modèle."),
            stays("Nous avons vendu 12 500 exemplaires en 2023."),
            stays("Rendez-vous à 14h30 devant la gare."),
            stays("Le train part à 8 h 15 et arrive à 11 h."),
            stays("La réunion est le 12/03/2025 à 10:30."),
            stays("Il reste 0,5 litre de lait, pas plus."),
            stays("Le score final est de 3 à 2."),
            stays("Page 42, paragraphe 3."),
            stays("Appelle-moi au 06 12 34 56 78."),
            stays("La température est de -5 °C ce matin."),
            stays("On a fait 10 km en 1 h 05."),
            stays("Version 2.0.1 publiée hier."),
            stays("Le budget est de 1,2 million d'euros."),
            stays("Il a 2 ans et demi."),
            stays("C'est 50 % moins cher que l'an dernier."),
            // Names, brands, products.
            stays("J'utilise Google Docs et Microsoft Teams au bureau."),
            stays("Apple a sorti un nouvel iPhone la semaine dernière."),
            stays("Marie-Claire et Jean-Pierre arrivent demain."),
            stays("Nous passons par Paris, Lyon et Marseille."),
            stays("Le modèle GPT-4 est disponible."),
            stays("Il travaille chez Renault depuis dix ans."),
            stays("Je reste chez moi ce soir."),
            stays("Je suis chez Paul point."),
            stays("On se retrouve chez Léa à midi."),
            stays("Le développeur écrit en C++ et en Rust."),
            stays("Le projet tourne en .NET depuis 2019."),
            stays("Ajoute la variable dans le fichier .env avant de lancer."),
            stays("Le site du Monde est très lu."),
            // Everyday uses of "point", "tiret" and "www"-like words.
            stays("C'est un point important."),
            stays("C'est un point net et précis."),
            stays("Le point de vue de Paul est clair."),
            stays("On fait le point à 15h."),
            stays("Je reste chez moi point final."),
            stays("Il est sur le point de partir."),
            stays("Mettez un tiret entre les deux mots."),
            stays("Un point, c'est tout."),
            stays("Le point com a éclaté en 2000."),
            stays("Au point où on en est, autant continuer."),
            stays("Le point fort du projet, c'est l'équipe."),
            stays("Deux points de suture ont suffi."),
            // Elisions, apostrophes, hyphens.
            stays("L'équipe d'Orvalin s'est réunie jusqu'à midi."),
            stays("Qu'est-ce qu'il a dit ?"),
            stays("Aujourd'hui, c'est l'anniversaire de l'entreprise."),
            stays("Lorsqu'on arrive, on s'installe."),
            stays("Puisqu'il pleut, on reste à l'intérieur."),
            stays("C’est l’heure d’y aller."),
            stays("Peut-être qu'elle viendra après-demain."),
            stays("Le rendez-vous est annulé."),
            // Quotes, brackets, punctuation.
            stays("Il a dit « bonjour » en partant."),
            stays("Le mot « humour » prend un h."),
            stays("Je t'envoie le document (version finale) ce soir."),
            stays("Attention : la route est fermée."),
            stays("Tu viens ce soir ?"),
            stays("Quelle belle journée !"),
            stays("Bon… on verra demain."),
            stays("Prenez ceci ; laissez cela."),
            stays("Voici la liste : pain, lait."),
            // Words of other scripts and emoji.
            stays("Mon collègue dit « Привет » tous les matins."),
            stays("J'ai commandé un コーヒー au comptoir."),
            stays("Il a écrit مَرْحَبًا sur le tableau."),
            stays("Bravo 🎉 à toute l'équipe !"),
            stays("Merci 🙏"),
            stays("Le grec καλημέρα veut dire bonjour."),
            stays("On se voit demain 😊"),
            // Doubled words that are French.
            stays("Nous nous sommes vus hier."),
            stays("Vous vous êtes trompés."),
            stays("C'est très très bien."),
            stays("Non non, ce n'est pas grave."),
            stays("Oui oui, j'arrive."),
            // Everyday uses of the correction markers.
            stays("À toute l'équipe je veux dire merci."),
            stays("Je veux dire que c'est faux."),
            stays("Ce que je voulais dire, c'est merci."),
            stays("Je dirais non plutôt que oui."),
            stays("Enfin non, rien."),
            stays("Non pardon, je me suis trompé."),
            stays("Il m'a dit non, pardon pour le retard."),
            // Sentences that look like lists but are not.
            stays("Il faut dire, la cuisine était bonne et le service rapide et aimable."),
            stays("Il faut que tu viennes, je pense et tu verras."),
            stays("Du pain, du lait et des œufs."),
            stays("Il faut du pain et du lait."),
            stays("Nous devons partir tôt, il est tard et il pleut."),
            stays("Je dois avouer, le film était long et la salle froide et bruyante."),
            // Fillers that are words.
            stays("Il est humble et plein d'humour."),
            stays("L'heure de la réunion a changé."),
            // What the speaker plainly asked for.
            becomes("Euh, je pense que oui.", "Je pense que oui."),
            becomes("Alors euh on commence.", "Alors on commence."),
            becomes("C'est tout, euh.", "C'est tout."),
            becomes("C'est bon, hein ?", "C'est bon ?"),
            becomes("Je pense que hum c'est une bonne idée.", "Je pense que c'est une bonne idée."),
            becomes("Je je pense que oui.", "Je pense que oui."),
            becomes("Le le le chat dort.", "Le chat dort."),
            becomes("On se voit mardi non plutôt mercredi.", "On se voit mercredi."),
            becomes("Rendez-vous à dix heures non pardon onze heures.", "Rendez-vous à onze heures."),
            becomes("On part lundi, je veux dire mardi.", "On part mardi."),
            becomes("Il faut du pain, du lait et des œufs.", "Il faut\n• du pain\n• du lait\n• des œufs"),
            becomes("Premièrement acheter du pain, deuxièmement appeler Paul.", "• acheter du pain\n• appeler Paul"),
            becomes("Écrivez à jean point dupont arobase exemple point com.", "Écrivez à jean.dupont@exemple.com."),
            becomes("Le site est www exemple point fr.", "Le site est www.exemple.fr."),
            becomes("Mon adresse est marie tiret bas martin arobase orange point fr",
                "Mon adresse est marie_martin@orange.fr"),
            becomes("J'appelle l'api demain.", "J'appelle l'API demain."),
            becomes("On passe par cloud pour ça.", "On passe par Claude pour ça."),
            becomes("Le cube air net is du client tombe.", "Le Kubernetes du client tombe."),
            becomes("Bonjour , comment vas-tu?", "Bonjour, comment vas-tu ?"),
            becomes("Attention: travaux .", "Attention : travaux."),
            becomes("Ma signature.", "Jean Dupont"),
            stays("Voici ma signature électronique."),
            becomes("Un. Deux. Trois. Quatre. Cinq.", "Un. Deux. Trois. Quatre.\n\nCinq."),
            stays("Bonjour мир"),
            becomes("Bonjourмир", "Bonjour"),
        });
}

TEST(DictationCorpus, English)
{
    expectCorpus("en-US",
        {
            // Everyday messages.
            stays("I'll be ten minutes late, sorry."),
            stays("Can you send me the report before Friday?"),
            stays("Thanks for your help, see you tomorrow."),
            stays("Lunch on Thursday?"),
            stays("The package arrived and everything is fine."),
            stays("Don't forget to buy bread."),
            stays("I'll call you after the meeting."),
            stays("Dr. Smith is in on Tuesdays."),
            stays("Mr. and Mrs. Brown are away."),
            stays("See chapter 3, etc."),
            stays("She got 95/100 on the test."),
            stays("Flight UA 123 is delayed."),
            stays("He ran 100 m in 11.2 s."),
            stays("Today is January 1st."),
            stays("It takes about 3 hours to get there."),
            stays("Room 2B is booked from 2 to 4 pm."),
            stays("We need to finish by Monday."),
            stays("I have to go, talk later."),
            stays("You need to see this."),
            stays("We have to talk about your idea."),
            stays("The cat, the dog and the rabbit are asleep."),
            stays("I saw Paul and Mary and their kids."),
            stays("Sounds good, let's do that."),
            stays("Ready, set, go!"),
            stays("All's well that ends well."),
            stays("Ha ha, very funny."),
            stays("Hi everyone!"),
            stays("The password must change every month."),
            stays("The Wi-Fi is slow today."),
            stays("Reply expected within 48 hours."),
            stays("It's the payment API that fails."),
            stays("Who who? said the owl."),
            stays("It is at the top of the list."),
            stays("She is at work until five."),
            stays("Point taken."),
            stays("We're at 80% of the goal."),
            // Numbers, decimals, prices, times, dates.
            stays("We need 1,500 chairs for the event."),
            stays("We need 1,500 chairs and 200 tables."),
            stays("It costs $12.99 plus tax."),
            stays("The rate went from 3.5% to 4.25%."),
            stays("Revenue was 2.3 million dollars in 2023."),
            stays("Meet me at 10:30 tomorrow."),
            stays("The meeting is at 9 am sharp."),
            stays("The flight leaves at 6:45 pm."),
            stays("Call me at 555-0199 after lunch."),
            stays("The score was 3 to 1."),
            stays("See page 12, line 4."),
            stays("It's 72 degrees outside."),
            stays("Version 10.4.1 fixes the bug."),
            stays("We grew by 15% last quarter."),
            stays("Two and a half hours later, we left."),
            stays("The 1990s were a long time ago."),
            // Names, brands, products.
            stays("I work at Google."),
            stays("I work at Google dot com."),
            stays("She works at Microsoft in Seattle."),
            stays("We moved our app to .NET last year."),
            stays("Put the key in the .env file."),
            stays("Amazon and Apple reported earnings today."),
            stays("Mary-Jane and John met in Paris."),
            stays("The iPhone 15 Pro is out."),
            stays("We use Slack, Zoom and Notion."),
            stays("Let's meet at Joe's place."),
            stays("I'll be at home tonight."),
            stays("They arrived at noon."),
            stays("Look at this dot."),
            stays("Everyone at school knows him."),
            stays("He's good at chess."),
            // Everyday uses of "dot", "point", "dash".
            stays("Let the point be clear."),
            stays("That's a good point."),
            stays("Connect the dots."),
            stays("The dot com bubble burst in 2000."),
            stays("Add a dash of salt."),
            stays("At this point, we stop."),
            stays("The point is, we tried."),
            // Apostrophes, hyphens, quotes.
            stays("It's the company's tenth anniversary."),
            stays("They're sure it isn't ours."),
            stays("She said \"hello\" and left."),
            stays("This is a well-known, long-term plan."),
            stays("Rock 'n' roll never dies."),
            stays("We'll see (maybe) next week."),
            stays("Wait... what?"),
            stays("Really?! That's great!"),
            stays("Note: the office is closed."),
            stays("Bring this; leave that."),
            // Words of other scripts and emoji.
            stays("Hello مَرْحَبًا friend"),
            stays("She greeted us with Привет and a smile."),
            stays("Great job 👍"),
            stays("Happy birthday 🎂🎉"),
            stays("The Greek word is καλημέρα."),
            // Doubled words that are English.
            stays("I think that that is right."),
            stays("He had had enough."),
            stays("It is what it is, is it not."),
            stays("Yes yes, I know."),
            stays("No no, that's fine."),
            stays("It was very very cold."),
            // Fillers that are words.
            stays("I hum a tune while I work."),
            stays("Uh-oh, we're late."),
            stays("Uh-huh, sounds good."),
            stays("The humidity is high."),
            stays("Umbrellas are by the door."),
            stays("Hum along if you like."),
            // Everyday uses of the correction markers.
            stays("There was no wait at all."),
            stays("It was good, I mean really good."),
            stays("I mean, it's fine."),
            stays("I know what you mean."),
            stays("No wait, that's fine."),
            stays("I'd say no rather than yes."),
            becomes("I'll come Monday I mean Tuesday.", "I'll come Tuesday."),
            // Sentences that look like lists but are not.
            stays("I have to say, the food was great and the staff friendly."),
            stays("I have to say, the food was great, the staff was friendly and the view was amazing."),
            stays("We need to talk."),
            stays("Apples, pears and plums."),
            stays("We need apples and pears."),
            stays("You need to know that he left and she stayed and we waited."),
            // What the speaker plainly asked for.
            becomes("Um, I think so.", "I think so."),
            becomes("So uh we start now.", "So we start now."),
            becomes("That's it, um.", "That's it."),
            becomes("We we need it.", "We need it."),
            becomes("I'll come Monday, I mean Tuesday.", "I'll come Tuesday."),
            becomes("See you Monday, no wait, Tuesday.", "See you Tuesday."),
            becomes("We need apples, pears and plums.", "We need\n• apples\n• pears\n• plums"),
            becomes("Firstly apples secondly pears", "• apples\n• pears"),
            becomes("Write to john at example dot com.", "Write to john@example.com."),
            becomes("Email me at john dot smith at gmail dot com.", "Email me at john.smith@gmail.com."),
            becomes("Go to www example dot org for details.", "Go to www.example.org for details."),
            becomes("Open https example dot com", "Open https://example.com"),
            becomes("We call the api from new york.", "We call the API from New York."),
            becomes("Our cube air net is cluster is down.", "Our Kubernetes cluster is down."),
            becomes("Hello , world !", "Hello, world !"),
            becomes("One. Two. Three. Four. Five.", "One. Two. Three. Four.\n\nFive."),
            stays("Hello мир"),
            becomes("Helloмир", "Hello"),
        });
}

// Covers the early return of the helper above, which the two corpora never expect: a result
// written wholly in another script gives no text at all, not an empty one.
TEST(DictationCorpus, AForeignOnlyResultIsDropped)
{
    // The full-width comma and period do not save the result; punctuation around the foreign words
    // does not count as text in the expected script.
    EXPECT_EQ(dictated("你好，世界。", "en-US"), std::nullopt);
    // ASCII punctuation and a space make no difference either. Compare "Bonjour мир", where a
    // single Latin word is enough to keep the whole result.
    EXPECT_EQ(dictated("Привет, мир!", "fr-FR"), std::nullopt);
    // The same word stays when it stands inside a French sentence, as in "J'ai commandé un コーヒー au
    // comptoir."; alone it is dropped.
    EXPECT_EQ(dictated("コーヒー", "en-US"), std::nullopt);
}

} // namespace
} // namespace lumora
