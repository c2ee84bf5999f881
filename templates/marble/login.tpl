<!DOCTYPE html>
<html lang="en">
<head>
<title>Sign in - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
<main class="page">
<div class="card">
<p class="brand">%%product%%</p>
<h1>Sign in to your mail</h1>
%%ifdef%%pre_error%%<p class="alert" role="alert">%%pre_error%%</p>%%endif%%
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
<form class="stack" method="post" action="%%action%%" id="login">
<input type="hidden" name="cmd" value="login">
<input type="hidden" name="tcode" value="%%tcode%%">
<input type="hidden" name="checknew" value="true">
<label for="user">User name</label>
<input type="text" id="user" name="user" value="%%user%%" autocomplete="username" autocapitalize="none" spellcheck="false" required autofocus>
<label for="pass">Password</label>
<input type="password" id="pass" name="pass" autocomplete="current-password">
<label for="pophost">Mail server</label>
<input type="text" id="pophost" name="pophost" value="%%pophost%%" autocapitalize="none" spellcheck="false" aria-describedby="pophost-hint">
<p class="hint" id="pophost-hint">Leave as it is unless your provider told you otherwise.</p>
<label class="check"><input type="checkbox" name="set_cookie"%%ifdef%%cookie_set%% checked%%endif%%> Remember me on this device</label>
<div class="buttons">
<button type="submit" name="login" value="1">Sign in</button>
<button type="submit" name="loginframe" value="1" class="secondary">Sign in with frames</button>
</div>
</form>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
