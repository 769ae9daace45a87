-- A scene script on the test scene: Init finds the objects; Render spins the dummy (and the body
-- with it), moves the fin round a circle about the dummy and, from the first second on, swaps the
-- body's two materials.
function Proxy:Init()
    local scene = self:GetScene()
    Dummy = scene:GetObject("Fish_Dummy01")
    Body = scene:GetGeomObject("Fish")
    Orbiter = scene:GetObject("Fin")
    Parts = {}
    PartCount = scene:FillTableWithGeomObjectNames(Parts, "Fi.*")
end

function Proxy:Render()
    local t = self:GetTime()
    Dummy:SetPosition(0, 0, 0)
    Dummy:RotateZ(t * 60)
    Orbiter:SetPosition(3 * math.cos(t * 2), 3 * math.sin(t * 2), 0.5 * t)
    if t >= 1 then
        Body:SetMaterial("Blue", 0)
        Body:SetMaterial("Red", 1)
    end
end
