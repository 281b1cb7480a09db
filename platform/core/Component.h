#pragma once
// The non-visual component base: an owner that frees what it owns, and a name.
#include "platform/core/Object.h"

#include <string>
#include <vector>

namespace platform {

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    int Tag = 0;

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }

private:
    void Insert(TComponent* child);
    void Remove(TComponent* child);

    TComponent* FOwner;
    std::string FName;
    std::vector<TComponent*> FComponents;
};

} // namespace platform
