-- A fish that swims the manager's "Loop" path round and round from the place its driver gave it,
-- its swim animation keeping pace with its speed.
function Unit.Swim(self)
    self:SetCustomPath("Loop")
    self:SetPathLoop(true)
    self:SetGetPositionFromSurface(false)
    self:SetPositionOnPath(tonumber(self:GetVariable("start")))
    self:SetSpeed(tonumber(self:GetVariable("speed")))
    self:AddMatrixAnimation("swim", 0, 30)
    self:AddSpeedDependentAnimation("swim", 3)
    self:StartUnblockedAnimation("swim", -1, false, false)
    while true do
        self:Move()
        coroutine.yield()
    end
end
