#include "Animation/ObjectInformation.h"

#include "Animation/ObjectInfoOverlay.h"
#include "Utils/ProcessWide.h"

CObjectInformation::CObjectInformation() { GetObjectInfoOverlay()->AddObject(this); }

CObjectInformation::~CObjectInformation() {
    // Objects outliving the overlay at exit have nothing left to leave.
    ObjectInfoOverlay* overlay = ProcessWide<ObjectInfoOverlay>::Peek();
    if (!overlay) return;
    // Leave no pointer to this object behind: its own entry goes, and the selection if it is it.
    if (overlay->GetSelected() == this) overlay->SetSelected(nullptr);
    overlay->RemoveObject(this);
}
