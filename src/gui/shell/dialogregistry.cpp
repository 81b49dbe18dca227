#include "gui/shell/dialogregistry.h"

#include <array>

namespace {
std::array<DialogRegistry::Factory, DialogRegistry::Count>& factories()
{
    static std::array<DialogRegistry::Factory, DialogRegistry::Count> f{};
    return f;
}

std::array<DialogRegistry::Asker, DialogRegistry::Count>& askers()
{
    static std::array<DialogRegistry::Asker, DialogRegistry::Count> a{};
    return a;
}
}

bool DialogRegistry::registerAsker(Page page, Asker asker)
{
    askers().at(page) = asker;
    return true;
}

void DialogRegistry::ask(Page page, QDialog* dialog, Ask what)
{
    const Asker asker = page >= 0 && page < Count ? askers()[page] : nullptr;
    if (asker && dialog)
        asker(dialog, what);
}

bool DialogRegistry::registerPage(Page page, Factory factory)
{
    factories().at(page) = factory;
    return true;
}

QDialog* DialogRegistry::create(Page page, ::Settings& settings, QWidget* parent)
{
    const Factory factory = page >= 0 && page < Count ? factories()[page] : nullptr;
    return factory ? factory(settings, parent) : nullptr;
}
