// The floor of the worksheet benchmark: what any sheet of the chosen tasks must do at least, read
// them from the collection and decode their pictures, and nothing else.
// usage: sheet_floor FILE [choice]   (the same choice options as kvexdb sheet)

#include "pictures/PictureValue.h"
#include "sheets/Collection.h"
#include "tools/ChoiceOptions.h"

#include <cstdio>
#include <string_view>
#include <vector>

using namespace kordemon;
using namespace kordemon::kvexdb;
using namespace kordemon::sheets;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sheet_floor FILE [choice]\n");
        return 2;
    }
    const std::vector<std::string_view> arguments(argv + 2, argv + argc);
    const Choice choice = choiceOf(parseCommandLine({choiceOptions, {}}, arguments));
    Collection collection(argv[1]);
    const auto matching = matchingTasks(collection, choice, [](const std::string&) {});
    std::size_t pixels = 0;
    for (const int id : matching) {
        const Collection::Content content = collection.content(id);
        if (!content.picture.empty())
            pixels += decodePicture(content.picture).pixels.size();
    }
    std::printf("%zu tasks, %zu pixels\n", matching.size(), pixels);
    return 0;
}
