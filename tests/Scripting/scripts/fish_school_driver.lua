-- The scene side: a fillet-rectangle "Loop" (two points and the bend radius with its point count),
-- one fish added and cloned four times, each starting a fifth of the loop further on and a little
-- faster than the one before.
Units:AddCustomPathPoint(-8, 0, 0)
Units:AddCustomPathPoint(8, 0, 0)
Units:AddCustomPathPoint(5, 8, 0)
Units:BuildCustomPath("Loop", "FilletRect")
local length = Units:GetCustomPathLength("Loop")

local first = Units:AddUnit("Fish01Dummy01", "Fish01", "Fish01", "Swim")
first:SetVariable("start", "0")
first:SetVariable("speed", "3")
for i = 1, 4 do
    Units:Clone("Fish01", "_" .. i, "Swim")
    local fish = Units:GetUnit("Fish01_" .. i)
    fish:SetVariable("start", tostring(length * i / 5))
    fish:SetVariable("speed", tostring(3 + i))
end
