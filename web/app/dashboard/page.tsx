import { SignInGate } from "@/components/dashboard/SignInGate";

export default function DashboardRoute() {
  return <SignInGate />;
}
