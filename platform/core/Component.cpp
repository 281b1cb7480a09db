#include "platform/core/Component.h"

#include <algorithm>

namespace platform {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner)
{
    if (FOwner)
        FOwner->Insert(this);
}

TComponent::~TComponent()
{
    // Owned components go first, newest first, each leaving our list as it dies.
    while (!FComponents.empty())
        delete FComponents.back();
    if (FOwner)
        FOwner->Remove(this);
}

void TComponent::Insert(TComponent* child) { FComponents.push_back(child); }

void TComponent::Remove(TComponent* child)
{
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), child), FComponents.end());
}

} // namespace platform
