import { LoginPage } from "@/components/LoginPage";

export default function LoginRoute() {
  return <LoginPage />;
}
